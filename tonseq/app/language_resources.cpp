/*
 * Finds a language's binary resource file, registers it with Qt under a root of its own and serves
 * texts, menu, pictures and help addresses from it. The constructor loads in a fixed order: file,
 * registration, string table, then help table, because the help folder's name is itself a string
 * of the table. The getters afterwards look things up in these tables or read below the root, and
 * the destructor takes the registration back. A default-made object has no root and empty tables,
 * so its lookups find nothing.
 */
#include "language_resources.hpp"

#include "tfvt/uiexception.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>

#include <atomic>

namespace tf::app {

QHash<int, QString> parseStringTable(const QString& text)
{
    QHash<int, QString> table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // A tab at position 0 means an empty id and -1 means no tab; both lines are skipped.
        if (tab <= 0)
            continue;
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (!ok)
            continue;
        QString value;
        const QString raw = line.mid(tab + 1);
        value.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw[i];
            // A backslash takes the next character with it, so two backslashes give one and an
            // unknown escape gives the bare character. A lone backslash at the end of the line
            // stays as text.
            if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar escaped = raw[++i];
                if (escaped == QLatin1Char('n'))
                    value += QLatin1Char('\n');
                else if (escaped == QLatin1Char('t'))
                    value += QLatin1Char('\t');
                else
                    value += escaped;
            } else {
                value += c;
            }
        }
        // An id listed twice keeps its later text.
        table.insert(id, value);
    }
    return table;
}

} // namespace tf::app

namespace {

QString readResourceText(const QString& path)
{
    QFile file(path);
    // A resource that cannot be opened reads as empty text, which gives the callers an empty table
    // or menu.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QStringList LanguageResources::searchDirectories()
{
    QStringList directories{QDir::currentPath()};
    if (QCoreApplication::instance() != nullptr) {
        const QString programDirectory = QCoreApplication::applicationDirPath();
        directories << QDir::cleanPath(programDirectory + QStringLiteral("/../share/tonfolio"));
    }
    return directories;
}

QString LanguageResources::findFile(const QString& name, const QStringList& directories)
{
    if (name.isEmpty())
        return {};
    QString fileName = name;
    // Any suffix counts: "tfsresde" becomes "tfsresde.rcc", while a name such as "texts.de" is
    // looked for unchanged.
    if (QFileInfo(name).suffix().isEmpty())
        fileName += QStringLiteral(".rcc");
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(fileName).isFile() ? fileName : QString();
    for (const QString& directory : directories) {
        const QString candidate = QDir(directory).filePath(fileName);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

LanguageResources::LanguageResources(const QString& name) : m_name(name)
{
    // Counts up per object, so that two libraries loaded at once get separate roots, such as
    // /tfsres/0 and /tfsres/1, and their files do not hide each other.
    static std::atomic<int> nextRoot{0};
    m_fileName = findFile(name);
    if (m_fileName.isEmpty()) {
        throw tf::ui::UiException(
            QStringLiteral("The language resource file \"%1\" was not found (searched: %2).")
                .arg(name, searchDirectories().join(QStringLiteral(", "))),
            1);
    }
    m_mapRoot = QStringLiteral("/tfsres/%1").arg(nextRoot++);
    if (!QResource::registerResource(m_fileName, m_mapRoot)) {
        throw tf::ui::UiException(
            QStringLiteral("\"%1\" is not a language resource file.").arg(m_fileName), 2);
    }
    m_root = QLatin1Char(':') + m_mapRoot;
    m_strings =
        tf::app::parseStringTable(readResourceText(resourcePath(QStringLiteral("strings.txt"))));
    if (m_strings.isEmpty()) {
        // A constructor that throws gets no destructor call, so the registration has to be undone
        // here.
        QResource::unregisterResource(m_fileName, m_mapRoot);
        throw tf::ui::UiException(QStringLiteral("\"%1\" holds no string table.").arg(m_fileName),
                                  2);
    }
    const QString panels = readResourceText(helpRoot() + QStringLiteral("/panels.txt"));
    for (QString line : panels.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        // Consecutive tabs count as one separator, so columns may be aligned; a line without
        // exactly two fields is passed over.
        if (fields.size() == 2)
            m_helpTable.insert(fields[0].trimmed(), fields[1].trimmed());
    }
}

LanguageResources::~LanguageResources()
{
    // Empty for a default-made object, which registered nothing.
    if (!m_mapRoot.isEmpty())
        QResource::unregisterResource(m_fileName, m_mapRoot);
}

QString LanguageResources::string(int id) const
{
    const auto found = m_strings.constFind(id);
    if (found != m_strings.constEnd())
        return *found;
    // The set is mutable, so that a const lookup can note the gap for missingIds().
    m_missing.insert(id);
    return QStringLiteral("[%1]").arg(id);
}

QString LanguageResources::menuText() const
{
    if (m_root.isEmpty())
        return {};
    return readResourceText(resourcePath(QStringLiteral("menu.txt")));
}

QPixmap LanguageResources::bitmap(int id, int picture) const
{
    return QPixmap(resourcePath(QStringLiteral("bitmaps/%1-%2.png").arg(id).arg(picture)));
}

QString LanguageResources::helpRoot() const
{
    return resourcePath(m_strings.value(2));
}

QUrl LanguageResources::helpEntry(const QString& key) const
{
    const auto found = m_helpTable.constFind(key);
    if (found == m_helpTable.constEnd())
        return {};
    // The root begins with a colon, so the prefix makes an address that starts like qrc:/tfsres/0/
    // and goes on with help folder and page.
    QUrl url(QStringLiteral("qrc") + helpRoot() + QLatin1Char('/') + *found);
    return url;
}

QUrl LanguageResources::helpPanel(int panel) const
{
    return helpEntry(QString::number(panel));
}

QUrl LanguageResources::helpContents() const
{
    return helpEntry(QStringLiteral("contents"));
}

QUrl LanguageResources::helpIndex() const
{
    return helpEntry(QStringLiteral("index"));
}

QString LanguageResources::resourcePath(const QString& relative) const
{
    return m_root + QLatin1Char('/') + relative;
}
