// GoogleTest's main for the window's suites: a QApplication on the offscreen
// platform (unless the test run names another, as the screenshot test does).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// Qt's own threads (its thread pool, the file type database, glib's main
// loop) hand work over through locks built on futexes, which the race
// checker cannot see, since Qt is not built with it. Reports whose racing
// access lies inside Qt are therefore Qt's; everything of ours stays checked.
// Visible although the build hides symbols: the sanitizer runtime looks it up by name.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race_top:libQt6Core.so.6\n"
           "race_top:libQt6Gui.so.6\n"
           "race_top:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
