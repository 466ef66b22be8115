#include "qt_dialogs.hpp"
#include "startup.hpp"

#include <QApplication>
#include <QIcon>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonfolio Sequencer"));
    QApplication::setDesktopFileName(QStringLiteral("tonfolio-sequencer"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tonfolio-sequencer"),
                                                 QIcon(QStringLiteral(":/tonfolio/icon.png"))));
    // Qt has taken its own switches (-platform, -style …) out of argv; the
    // rest is the program's, as the bytes they are.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QtDialogs dialogs;
    tf::app::Startup startup(arguments, dialogs);
    return startup.run();
}
