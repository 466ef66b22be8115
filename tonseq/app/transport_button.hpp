#pragma once

#include <QIcon>
#include <QList>
#include <QTimer>
#include <QToolButton>

// A transport button that can animate: while running it shows its pictures
// one after the other, a step per timer interval; stopped, it shows the
// first picture again.
class TransportButton : public QToolButton {
    Q_OBJECT
public:
    TransportButton(int id, QList<QIcon> pictures, int stepMilliseconds, QWidget* parent = nullptr);

    int id() const noexcept { return m_id; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer.isActive(); }
    int currentPicture() const noexcept { return m_current; }

    // A second picture for a stock icon: the same icon, faded.
    static QIcon faded(const QIcon& icon, QSize size);

private:
    void showPicture(int index);

    int m_id;
    QList<QIcon> m_pictures;
    QTimer m_timer;
    int m_current = 0;
};
