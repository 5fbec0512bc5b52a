#pragma once
// The frame a host shows a control's property page in.  Header-only, shared by both
// control libraries.
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelto::controls {

struct PageButtons {
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *apply = nullptr;
};

// The page's content above OK (the default button; accepts), Annuler (rejects) and
// Appliquer (off until there is something to apply), the window at its content's size.
inline PageButtons framePropertyPage(QDialog *page, QWidget *content)
{
    PageButtons b;
    b.ok = new QPushButton(QStringLiteral("OK"), page);
    b.ok->setObjectName(QStringLiteral("cmdOK"));
    b.ok->setDefault(true);
    b.cancel = new QPushButton(QStringLiteral("Annuler"), page);
    b.cancel->setObjectName(QStringLiteral("cmdCancel"));
    b.apply = new QPushButton(QStringLiteral("Appliquer"), page);
    b.apply->setObjectName(QStringLiteral("cmdApply"));
    b.apply->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(b.ok);
    buttons->addWidget(b.cancel);
    buttons->addWidget(b.apply);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(content);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QObject::connect(b.ok, &QPushButton::clicked, page, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, page, &QDialog::reject);
    return b;
}

} // namespace zelto::controls
