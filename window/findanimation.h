#pragma once
// The run animation of the main window: a magnifying glass sweeping over a folder of files,
// drawn frame by frame. Hidden and still until run control starts it.
#include <QTimer>
#include <QWidget>

namespace molk::window {

class FindAnimation : public QWidget {
    Q_OBJECT
  public:
    explicit FindAnimation(QWidget* parent = nullptr);

    void Start();  // shows the widget and plays the frames
    void Stop();   // stops at the first frame and hides the widget
    bool IsRunning() const { return timer_.isActive(); }
    int Frame() const { return frame_; }

    static constexpr int kFrameCount = 16;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer timer_;
    int frame_ = 0;
};

}  // namespace molk::window
