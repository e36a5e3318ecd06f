/*
 * Drives the window's list, crumbs and queue for the tests and reads their contents back as plain
 * strings to compare. Mouse events go to the list's viewport at the centre of a row, worked out
 * from the view's current layout. Double-clicks and crumb clicks then settle, giving the loads
 * they start time to finish. Rows are positions in the list as shown, so a test looks one up by
 * title just before using it. The entry point prepares platform, network and images before the
 * tests run.
 */
#include "window_fixture.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/models/media_list_model.h"
#include "images/images.h"
#include "upnp/protocol.h"

namespace testing_window {

std::string WindowTest::cell(int row, int column) const {
    return window->browser_pane()->list_model().index(row, column).data().toString().toStdString();
}

std::vector<std::string> WindowTest::column_texts(int column) const {
    std::vector<std::string> out;
    for (int r = 0; r < window->browser_pane()->list_model().rowCount(); ++r)
        out.push_back(cell(r, column));
    return out;
}

// Gives the first match when titles repeat, and -1 when no row has the title.
int WindowTest::row_of_title(const std::string& title) const {
    for (int r = 0; r < window->browser_pane()->list_model().rowCount(); ++r)
        if (cell(r, app::MediaListModel::TITLE) == title)
            return r;
    return -1;
}

static QPoint row_centre(QTreeView* tree, int row) {
    const QModelIndex index = tree->model()->index(row, 1);
    // Scrolling comes first because visualRect gives viewport coordinates: the centre of a row out
    // of view would lie outside the area that can be clicked.
    tree->scrollTo(index);
    return tree->visualRect(index).center();
}

void WindowTest::select_row(int row) const {
    QTest::mouseClick(window->browser_pane()->list()->viewport(), Qt::LeftButton, {},
                      row_centre(window->browser_pane()->list(), row));
}

void WindowTest::double_click_row(int row, int settle_ms) const {
    const QPoint at = row_centre(window->browser_pane()->list(), row);
    // A real double-click: the first press selects the row, the second arrives as a double-click.
    QTest::mouseClick(window->browser_pane()->list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->browser_pane()->list()->viewport(), Qt::LeftButton, {}, at);
    settle(settle_ms);
}

void WindowTest::right_click_row(int row) const {
    QTest::mousePress(window->browser_pane()->list()->viewport(), Qt::RightButton, {},
                      row_centre(window->browser_pane()->list(), row));
}

// Buttons appear in brackets and labels, the separators, as they are, so a result also shows which
// parts can be clicked.
std::vector<std::string> WindowTest::crumb_texts() const {
    std::vector<std::string> out;
    auto* layout = window->crumb_bar()->crumbs()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (auto* b = qobject_cast<QPushButton*>(w))
            out.push_back("[" + b->text().toStdString() + "]");
        else if (auto* l = qobject_cast<QLabel*>(w))
            out.push_back(l->text().toStdString());
    }
    return out;
}

// Counts only the buttons: in "[Music Box] > [Music]" position 1 is Music, although it is the
// third item of the layout.
void WindowTest::click_crumb(int position) const {
    auto* layout = window->crumb_bar()->crumbs()->layout();
    int seen = 0;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(layout->itemAt(i)->widget())) {
            if (seen++ == position) {
                QTest::mouseClick(b, Qt::LeftButton);
                settle();
                // Must leave the loop here, since the click can rebuild the crumbs and the layout
                // being walked.
                return;
            }
        }
    ADD_FAILURE() << "no crumb " << position;
}

std::vector<std::string> WindowTest::queue_texts(int column) const {
    std::vector<std::string> out;
    const QAbstractItemModel* rows = window->queue_pane()->view()->model();
    for (int i = 0; i < rows->rowCount(); ++i)
        out.push_back(rows->index(i, column).data().toString().toStdString());
    return out;
}

void WindowTest::select_queue_row(int row) const {
    // Clears first because Select adds to the existing selection.
    window->queue_pane()->view()->clearSelection();
    window->queue_pane()->view()->selectionModel()->select(
        window->queue_pane()->view()->model()->index(row, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace testing_window

int main(int argc, char** argv) {
    // Offscreen unless told otherwise: window tests never need a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    upnp::initialise_network();
    images::initialise();
    // Qt reads the platform variable when the application is constructed, so it is set above. The
    // object stays alive until the tests have run, as widgets need it.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
