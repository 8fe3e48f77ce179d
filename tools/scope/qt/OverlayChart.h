#pragma once
// Responses overlaid: each run of one command drawn on one axis from its marker (time 0), in a
// colour of its own and labelled with the parameters in force, so that gains compare at a glance.
#include "Responses.h"

#include <QWidget>

#include <vector>

namespace poise::scope {

class OverlayChart final : public QWidget {
    Q_OBJECT
  public:
    explicit OverlayChart(QWidget* parent = nullptr);

    void setRuns(std::vector<Run> runs, QString unit);
    const std::vector<Run>& runs() const { return m_runs; }
    static QColor runColour(std::size_t run);
    // The plotting area of the last paint.
    QRect plotRect() const { return m_plot; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Run> m_runs;
    QString m_unit;
    QRect m_plot;
};

} // namespace poise::scope
