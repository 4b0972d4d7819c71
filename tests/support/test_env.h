#pragma once

#include <QString>
#include <QtTest>

// Gives the test process a home of its own: HOME and the XDG folders point
// into one temporary folder, and Qt draws offscreen. Call before the
// application object exists (DIRSCOPE_TEST_MAIN does).
void prepare_test_environment();

// The temporary folder that stands in for the user's home.
QString test_home();

// The folder that holds the program's executables and their assets.
QString program_dir();

// Like QTEST_MAIN, with the private environment set up first.
#define DIRSCOPE_TEST_MAIN(TestObject)                 \
    int main(int argc, char** argv)                    \
    {                                                  \
        prepare_test_environment();                    \
        QApplication app(argc, argv);                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);       \
        TestObject tc;                                 \
        QTEST_SET_MAIN_SOURCE_PATH                     \
        return QTest::qExec(&tc, argc, argv);          \
    }
