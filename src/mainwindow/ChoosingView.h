#pragma once
// An item view that hands the user's choice on only once it has handled the input whole.
// Qt sets a press's highlight after the view's current-item signals, so work that lets
// events run (a display, a folder's listing) started from those signals would run before
// the highlight is set, and a later click handled meanwhile would lose its highlight to
// the earlier one. The owner notes the choice from the signals while inInput() and acts
// on it in afterInput.
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>

template <class View>
class ChoosingView : public View {
public:
    using View::View;

    std::function<void()> afterInput;
    bool inInput() const { return depth_ > 0; }

protected:
    void mousePressEvent(QMouseEvent *e) override { handle([&] { View::mousePressEvent(e); }); }
    void mouseReleaseEvent(QMouseEvent *e) override { handle([&] { View::mouseReleaseEvent(e); }); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { handle([&] { View::mouseDoubleClickEvent(e); }); }
    void keyPressEvent(QKeyEvent *e) override { handle([&] { View::keyPressEvent(e); }); }

private:
    template <class Handler>
    void handle(Handler &&handler)
    {
        ++depth_;
        handler();
        if (--depth_ == 0 && afterInput)
            afterInput();
    }
    int depth_ = 0;
};
