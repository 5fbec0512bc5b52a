#pragma once
// The programs' own Qt boxes in a test, in place of the scripted answerer, for the life of the
// object: a watch looks at the windows shown (inside each box's own wait, as the user sees
// them) and hands every message box that is up to the test, which looks at it and clicks one
// of its buttons, as a user would. Nothing depends on time: the watch only looks again and
// again while the box is up.
#include "platform/dialogs/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <list>
#include <gtest/gtest.h>

namespace zelto::testing {

class RealBoxes {
public:
    // Given a box that is up and the number of times it was handed over before; true once it
    // has been answered (a button clicked), false to be handed the same box again at the
    // next look, with what the events meanwhile did to it.
    using Handler = std::function<bool(QMessageBox *box, int looks)>;

    explicit RealBoxes(Handler handler) : handler_(std::move(handler)), previous_(dialogs::setBackend(nullptr))
    {
        watch_.setInterval(5);
        QObject::connect(&watch_, &QTimer::timeout, [this] { look(); });
        watch_.start();
    }
    ~RealBoxes()
    {
        watch_.stop();
        dialogs::setBackend(previous_);
    }
    RealBoxes(const RealBoxes &) = delete;
    RealBoxes &operator=(const RealBoxes &) = delete;

    // The text of each box handed over, in the order they came up.
    QStringList seen;

    // Clicks the box's button (a user's click).
    static void click(QMessageBox *box, QMessageBox::StandardButton button)
    {
        QAbstractButton *b = box->button(button);
        if (!b) {
            ADD_FAILURE() << "no such button on: " << box->text().toStdString();
            b = box->buttons().value(0);
        }
        if (b)
            b->click();
    }

private:
    struct Seen {
        QPointer<QMessageBox> box;
        int looks = 0;
        bool answered = false;
        bool handling = false;
    };

    void look()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            Seen *known = find(box);
            if (!known) {
                seen << box->text();
                boxes_.push_back({box});
                known = &boxes_.back();
            }
            if (known->answered || known->handling)
                continue;
            // The handler may run the events that come while the box is up, another box's
            // wait among them: that box is handed over meanwhile.
            known->handling = true;
            const int looks = known->looks++;
            const QPointer<QMessageBox> guard(box);
            const bool answered = handler_(box, looks);
            if (Seen *again = guard ? find(box) : nullptr) {
                again->handling = false;
                again->answered = answered;
            }
            return;
        }
    }
    Seen *find(QMessageBox *box)
    {
        for (Seen &s : boxes_)
            if (s.box == box)
                return &s;
        return nullptr;
    }

    Handler handler_;
    dialogs::Backend *previous_;
    QTimer watch_;
    std::list<Seen> boxes_;
};

} // namespace zelto::testing
