#pragma once
// A round view that spins a picture endlessly and pauses or resumes on a tap, telling its
// delegate. The spin animation takes rotationDuration a turn on the view's layer clock, and a
// play runs that clock at speed 2 (so a turn takes half of rotationDuration): pausing freezes the
// clock where it stands and playing lets it run on from there, so the picture does not jump. A
// play/pause badge (playStateView, supplied by the owner) flashes "start" or "pause"; for a second
// after a pause begins the view takes no taps, and the spin stops at the end of that second, even
// when a play came in meanwhile.
#include <memory>

#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/View.h"

class RotatingRoundViewDelegate {
public:
    virtual ~RotatingRoundViewDelegate() = default;
    // Told after every tap, with the new play state.
    virtual void playStatuUpdate(bool isPlay) = 0;
};

class RotatingRoundView : public kit::View {
    struct PassKey {};

public:
    static constexpr double kDefaultRotationDuration = 8;
    // The layer's speed while spinning: one turn per rotationDuration / 2 seconds.
    static constexpr double kSpinSpeed = 2;

    // What a layout file gives the view before it sets itself up.
    struct Layout {
        kit::Rect frame;
        double rotationDuration = 0;
        std::shared_ptr<kit::Image> roundImage;
        std::shared_ptr<kit::ImageView> playStateView;
    };

    static std::shared_ptr<RotatingRoundView> initWithFrame(const kit::Rect& frame);
    // The layout path.
    static std::shared_ptr<RotatingRoundView> initWithCoder(const Layout& layout);

    RotatingRoundView(PassKey, const kit::Rect& frame);

    std::weak_ptr<RotatingRoundViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<RotatingRoundViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const std::shared_ptr<kit::Image>& roundImage() const { return roundImage_; }
    void setRoundImage(std::shared_ptr<kit::Image> image);

    bool isPlay() const { return isPlay_; }
    // Stores the state, then starts or pauses the spin.
    void setIsPlay(bool isPlay);
    void play() { setIsPlay(true); }
    void pause() { setIsPlay(false); }

    // Seconds per turn; 0 stands for no value and becomes 8 at set-up. Read at set-up only.
    double rotationDuration() const { return rotationDuration_; }
    void setRotationDuration(double seconds) { rotationDuration_ = seconds; }

    const std::shared_ptr<kit::ImageView>& roundImageView() const { return roundImageView_; }
    void setRoundImageView(std::shared_ptr<kit::ImageView> view) {
        roundImageView_ = std::move(view);
    }
    const std::shared_ptr<kit::ImageView>& playStateView() const { return playStateView_; }
    void setPlayStateView(std::shared_ptr<kit::ImageView> view) {
        playStateView_ = std::move(view);
    }

    void touchesBegan(const std::vector<kit::Touch>& touches) override;

private:
    void initRotatingRound();
    void startRotation();
    void pauseRotation();
    void freezeSpin();

    std::weak_ptr<RotatingRoundViewDelegate> delegate_;
    std::shared_ptr<kit::Image> roundImage_;
    bool isPlay_ = false;
    double rotationDuration_ = 0;
    std::shared_ptr<kit::ImageView> roundImageView_;
    std::shared_ptr<kit::ImageView> playStateView_;
};
