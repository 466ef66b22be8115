#pragma once

#include <QList>
#include <QString>

namespace tf::app {

// One entry of the menu resource: a submenu (with or without command id), a
// command item, a separator, or a command reachable by shortcut only.
struct MenuEntry {
    enum class Kind { submenu, item, separator, accelerator };
    Kind kind = Kind::item;
    int id = 0;       // 0: none
    QString text;     // with '&' marking the mnemonic
    QString shortcut; // Qt's portable form, empty for none
    QList<MenuEntry> children;
};

// Reads the menu resource: one entry per line, nested by two spaces of
// indentation per level ('#' comments and blank lines skipped):
//   submenu [<id>] "<text>"
//   item <id> "<text>" [<shortcut>]
//   separator
//   accel <id> <shortcut>
// Throws std::invalid_argument naming the line of an entry it cannot read.
QList<MenuEntry> parseMenu(const QString& text);

} // namespace tf::app
