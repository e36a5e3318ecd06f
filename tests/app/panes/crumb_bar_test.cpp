// The crumb bar: a button per crumb with " > " between, the pressed crumb's position, and the
// search field shown only while searching is possible.

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panes/crumb_bar.h"

namespace {

// Checks the crumb bar on its own, without a window around it. One helper turns the row into
// strings, with buttons in brackets, so a single comparison covers order, kind and label; the
// other finds the button to press. Signal spies record what the bar reports.
std::vector<std::string> texts(const app::CrumbBar& bar) {
    std::vector<std::string> out;
    QLayout* row = bar.crumbs()->layout();
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (auto* b = qobject_cast<QPushButton*>(w))
            out.push_back("[" + b->text().toStdString() + "]");
        else if (auto* l = qobject_cast<QLabel*>(w))
            out.push_back(l->text().toStdString());
    }
    return out;
}

// Position counts buttons only and skips the separators: crumb 1 is the third widget in the row.
// Returns null when there are fewer crumbs.
QPushButton* crumb(const app::CrumbBar& bar, int position) {
    QLayout* row = bar.crumbs()->layout();
    int seen = 0;
    for (int i = 0; i < row->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
            if (seen++ == position)
                return b;
    return nullptr;
}

TEST(CrumbBar, ShowsTheTrailAndReportsThePressedCrumb) {
    app::CrumbBar bar;
    bar.show();
    EXPECT_TRUE(texts(bar).empty());
    // The last name contains markup, which has to appear as typed.
    bar.set_trail({{"0", "Music Box"}, {"albums", "Albums"}, {"a1", "<b>Bold</b>"}});
    EXPECT_EQ(texts(bar),
              (std::vector<std::string>{"[Music Box]", " > ", "[Albums]", " > ", "[<b>Bold</b>]"}));
    QSignalSpy clicked(&bar, &app::CrumbBar::crumb_clicked);
    QTest::mouseClick(crumb(bar, 1), Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    // A new trail replaces the old one at once: no event loop runs before the row is read again.
    bar.set_trail({{"0", "Other"}});
    EXPECT_EQ(texts(bar), std::vector<std::string>{"[Other]"});
}

TEST(CrumbBar, TheSearchFieldShowsWhileSearchingIsPossible) {
    app::CrumbBar bar;
    bar.show();
    QSignalSpy requested(&bar, &app::CrumbBar::search_requested);
    EXPECT_TRUE(bar.search_field()->isHidden());
    // Asking for focus while the field is hidden must have no effect.
    bar.focus_search();
    EXPECT_FALSE(bar.search_field()->hasFocus());
    bar.set_search_available(true);
    EXPECT_FALSE(bar.search_field()->isHidden());
    EXPECT_EQ(bar.search_field()->placeholderText(), "Search");
    QTest::keyClicks(bar.search_field(), "blue");
    QTest::keyClick(bar.search_field(), Qt::Key_Return);
    // One signal in all: typing the four letters sends nothing, and Return sends the whole text.
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString(), "blue");
    bar.set_search_available(false);
    EXPECT_TRUE(bar.search_field()->isHidden());
}

} // namespace
