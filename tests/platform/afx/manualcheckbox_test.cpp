// Check boxes without the automatic style leave the check mark to their owner.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <memory>

#include "afx/dialog.h"
#include "afxtestenv.h"

TEST(AfxManualCheckBox, OnlyAutomaticCheckBoxesToggleWhenClicked) {
  App();
  const std::pair<DWORD, bool> cases[] = {{BS_CHECKBOX, false}, {BS_AUTOCHECKBOX, true}};
  for (const auto& [type, toggles] : cases) {
    SCOPED_TRACE(type);
    std::unique_ptr<QWidget> widget(afx::CreateControlWidget(u"BUTTON", WS_CHILD | type, nullptr));
    auto* box = qobject_cast<QCheckBox*>(widget.get());
    ASSERT_NE(box, nullptr);
    int clicks = 0;
    QObject::connect(box, &QAbstractButton::clicked, [&] { ++clicks; });
    box->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box->isChecked(), toggles);
    // The owner's own setting holds either way.
    box->setChecked(true);
    EXPECT_TRUE(box->isChecked());
  }
}
