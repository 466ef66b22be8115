#include "transport_button.hpp"

#include <QPainter>
#include <QPixmap>

TransportButton::TransportButton(int id, QList<QIcon> pictures, int stepMilliseconds,
                                 QWidget* parent)
    : QToolButton(parent), m_id(id), m_pictures(std::move(pictures))
{
    setObjectName(QStringLiteral("transport%1").arg(id));
    setIconSize(QSize(32, 32));
    setAutoRaise(false);
    m_timer.setInterval(stepMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        showPicture(m_pictures.isEmpty() ? 0 : (m_current + 1) % m_pictures.size());
    });
    showPicture(0);
}

void TransportButton::startAnimation()
{
    if (m_pictures.size() > 1 && !m_timer.isActive())
        m_timer.start();
}

void TransportButton::stopAnimation()
{
    m_timer.stop();
    showPicture(0);
}

void TransportButton::showPicture(int index)
{
    m_current = index;
    if (index < m_pictures.size())
        setIcon(m_pictures[index]);
}

QIcon TransportButton::faded(const QIcon& icon, QSize size)
{
    QPixmap source = icon.pixmap(size);
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(0.35);
    painter.drawPixmap(0, 0, source);
    painter.end();
    return QIcon(result);
}
