// The one source of a precompiled-header anchor target; it holds nothing of
// its own.
