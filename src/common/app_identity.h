#pragma once

// Identity of the two applications in this program and its build flags.
// The file manager and the terminal keep separate settings stores and user
// data folders, so each has its own application name and version.

namespace dirscope {

inline constexpr char APP_NAME[] = "Dirscope";
inline constexpr char APP_AUTHOR[] = "QuillbarrowLLC";
inline constexpr char APP_VERSION[] = "0.4.25";
inline constexpr char COMPANY_NAME[] = "Quillbarrow LLC";
inline constexpr char WEBSITE_URL[] = DIRSCOPE_WEBSITE_URL;

// The assistant is not part of this build.
inline constexpr bool ENABLE_AI = false;
// Release builds log warnings and worse only.
inline constexpr bool STORE_RELEASE = true;

} // namespace dirscope

namespace terminal {

inline constexpr char APP_NAME[] = "Terminal";
inline constexpr char APP_AUTHOR[] = "QuillbarrowLLC";
inline constexpr char APP_VERSION[] = "0.23.2";
inline constexpr char COMPANY_NAME[] = "Quillbarrow LLC";
inline constexpr char WEBSITE_URL[] = DIRSCOPE_WEBSITE_URL;

inline constexpr bool ENABLE_AI = false;
inline constexpr bool STORE_RELEASE = true;

} // namespace terminal
