/*
 * Turns the text of a menu resource into a tree of entries. parseMenu goes through the lines,
 * works out each one's depth from its indentation, has words split it and entryOf build an entry,
 * and appends that to the list open at this depth. The first line that does not fit ends the parse
 * with an exception carrying its number, counted from 1 with comments and blank lines included, so
 * no partial tree is returned.
 */
#include "menu_description.hpp"

#include <stdexcept>

namespace tf::app {

namespace {

[[noreturn]] void fail(int lineNumber, const char* what)
{
    throw std::invalid_argument("menu line " + std::to_string(lineNumber) + ": " + what);
}

// Splits "item 112 "Ö&ffnen …" Ctrl+O" into words, a quoted word as one.
QStringList words(const QString& line, int lineNumber)
{
    QStringList result;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        QString word;
        // The quotes are dropped and a backslash makes the next character literal, so a text can
        // hold spaces and quotes. An empty pair of quotes still yields a word.
        if (line[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const QChar c = line[i++];
                if (c == QLatin1Char('\\') && i < line.size()) {
                    word += line[i++];
                } else if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed)
                fail(lineNumber, "unterminated text");
        } else {
            while (i < line.size() && !line[i].isSpace())
                word += line[i++];
        }
        result << word;
    }
    return result;
}

int number(const QString& word, int lineNumber)
{
    bool ok = false;
    const int value = word.toInt(&ok);
    // Zero is refused because MenuEntry uses it for no id.
    if (!ok || value <= 0)
        fail(lineNumber, "expected a command id");
    return value;
}

MenuEntry entryOf(const QStringList& w, int lineNumber)
{
    MenuEntry entry;
    // The caller has skipped blank lines, so there is a first word.
    const QString& kind = w.front();
    if (kind == QLatin1String("separator")) {
        entry.kind = MenuEntry::Kind::separator;
    } else if (kind == QLatin1String("submenu")) {
        entry.kind = MenuEntry::Kind::submenu;
        // The word count tells the forms apart: three words carry an id, two just the text.
        if (w.size() == 3) {
            entry.id = number(w[1], lineNumber);
            entry.text = w[2];
        } else if (w.size() == 2) {
            entry.text = w[1];
        } else {
            fail(lineNumber, "submenu takes an optional id and a text");
        }
    } else if (kind == QLatin1String("item")) {
        if (w.size() < 3 || w.size() > 4)
            fail(lineNumber, "item takes an id, a text and a shortcut");
        entry.id = number(w[1], lineNumber);
        entry.text = w[2];
        if (w.size() == 4)
            entry.shortcut = w[3];
    } else if (kind == QLatin1String("accel")) {
        if (w.size() != 3)
            fail(lineNumber, "accel takes an id and a shortcut");
        entry.kind = MenuEntry::Kind::accelerator;
        entry.id = number(w[1], lineNumber);
        entry.shortcut = w[2];
    } else {
        fail(lineNumber, "unknown entry");
    }
    return entry;
}

} // namespace

QList<MenuEntry> parseMenu(const QString& text)
{
    QList<MenuEntry> top;
    // The open submenus, as paths of indexes from the top level.
    QList<QList<MenuEntry>*> levels{&top};
    int lineNumber = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == QLatin1Char(' '))
            ++indent;
        if (indent % 2 != 0)
            fail(lineNumber, "indentation is not a multiple of two spaces");
        const qsizetype level = indent / 2;
        // An entry may go at most one level below the last submenu. With just the top level open,
        // an indent of 2 gives level 1, which is not below the size 1, and fails.
        if (level >= levels.size())
            fail(lineNumber, "indented below an entry that is no submenu");
        // Closes the deeper submenus before the append below, which may move the entries of this
        // list and with them the child lists those pointers referred to.
        levels.resize(level + 1);
        MenuEntry entry = entryOf(words(trimmed, lineNumber), lineNumber);
        const bool opensLevel = entry.kind == MenuEntry::Kind::submenu;
        levels.back()->append(std::move(entry));
        if (opensLevel)
            levels.append(&levels.back()->back().children);
    }
    return top;
}

} // namespace tf::app
