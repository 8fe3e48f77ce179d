#pragma once
// The mouse pad: a panel with a raised outer and a lowered inner bevel and a centred caption.
// It reports presses, moves and releases in its own pixels, and the end of a drag that lost
// the pointer without a release.
#include "Events.h"

#include <QFrame>
#include <QString>

namespace poise::qt {

class PadFrame final : public QFrame {
    Q_OBJECT
  public:
    explicit PadFrame(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    const QString& caption() const { return m_caption; }
    bool isDragging() const { return m_held != Qt::NoButton; }
    // Ends a drag without its release; reports captureLost when one was on.
    void cancelDrag();

  signals:
    void pressed(poise::MouseButton button, poise::ShiftState shift, int x, int y);
    void moved(poise::ShiftState shift, int x, int y);
    void released(poise::MouseButton button, poise::ShiftState shift, int x, int y);
    void captureLost();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QString m_caption;
    Qt::MouseButtons m_held = Qt::NoButton;
};

} // namespace poise::qt
