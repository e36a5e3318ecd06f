/*
 * Shows the browser's current folder as a list or as a cover grid on two pages of one stack, and
 * turns mouse, key and menu input into browser calls or outgoing signals. Data comes in through
 * the browser's signals: rows go to the list's model, and a change of view turns the stack's page.
 * User input is first resolved to a row or a cover position, which is then looked up in the
 * browser's entries or the grid's albums. Row numbers taken from the list index the browser's
 * entries directly, so both must describe the same rows in the same order, and lookups check the
 * range first. Popping up menus, playing and queueing are left to whoever receives the signals.
 */
#include "app/panes/browser_pane.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/models/media_list_model.h"
#include "app/panes/cover_canvas.h"
#include "app/panes/cover_grid.h"
#include "app/widgets/icons.h"
#include "app/widgets/key_actions.h"
#include "app/widgets/row_list.h"

namespace app {

namespace {

// The list's columns (track, title, artist, album, duration, type): their widths at start, and
// which of them share the width left over.
const std::vector<ColumnWidth> COLUMN_WIDTHS = {{55, false}, {280, true}, {170, true},
                                                {220, true}, {70, true},  {80, true}};
constexpr int MIN_COLUMN_WIDTH = 45;
constexpr int PANE_MARGIN = 6;
constexpr int TOOLBAR_GAP = 5; // between the List/Covers buttons and the list below
constexpr int BUTTON_GAP = 4;

} // namespace

// The order of construction matters. The hint is a child of the list's viewport, so make_list()
// comes before it; make_menus() connects to grid_, and add_view_key() puts actions on both views,
// so both views must exist by then. show_view() comes last because it touches the buttons, the
// stack and the grid.
BrowserPane::BrowserPane(core::Browser& browser, core::CoverFetcher& covers, QWidget* parent)
    : QGroupBox(tr("Media"), parent), browser_(browser) {
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(PANE_MARGIN, PANE_MARGIN, PANE_MARGIN, PANE_MARGIN);
    pane->setSpacing(0);

    pane->addWidget(make_toolbar());

    stack_ = new QStackedWidget;
    stack_->addWidget(make_list());
    // What to do while the list is empty for want of a chosen server, in its middle.
    hint_ = new QLabel(list_->viewport());
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    // The layout sits on the viewport itself, which keeps the hint centred and wrapped to the
    // list's width when the pane is resized.
    auto* hint_layout = new QVBoxLayout(list_->viewport());
    hint_layout->addWidget(hint_);
    hint_->hide();
    grid_ = new CoverGrid(covers);
    grid_->canvas()->setAccessibleName(tr("Album covers"));
    stack_->addWidget(grid_);
    pane->addWidget(stack_, 1);
    connect(grid_, &CoverGrid::album_activated, this, &BrowserPane::open_cover_album);
    connect(grid_, &CoverGrid::album_menu_requested, this, &BrowserPane::cover_right_click);
    make_menus();

    add_view_key({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                 &BrowserPane::open_focused);
    add_view_key({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
                 &BrowserPane::add_selection_to_queue);
    add_view_key({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)},
                 &BrowserPane::open_keyboard_menu);

    follow_browser();
    // Starts on the list with both view buttons disabled; they stay so until view_changed reports
    // an album folder.
    show_view(core::LIST_VIEW, false);
}

// The buttons don't turn the stack's page themselves. They ask the browser for a view, and the
// page turns in show_view(), which view_changed calls, so the pane can't get ahead of the
// browser's own state.
QWidget* BrowserPane::make_toolbar() {
    auto* toolbar = new QWidget;
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, TOOLBAR_GAP);
    bar->setSpacing(0);
    bar->addStretch(1);
    covers_button_ = new QPushButton(themed_icon(QStringLiteral("view-grid")), tr("Covers"));
    list_button_ = new QPushButton(themed_icon(QStringLiteral("view-list-details")), tr("List"));
    bar->addWidget(covers_button_);
    bar->addSpacing(BUTTON_GAP);
    bar->addWidget(list_button_);
    connect(list_button_, &QPushButton::clicked, this,
            [this] { browser_.choose_view(core::LIST_VIEW); });
    connect(covers_button_, &QPushButton::clicked, this,
            [this] { browser_.choose_view(core::COVER_VIEW); });
    return toolbar;
}

void BrowserPane::follow_browser() {
    connect(&browser_, &core::Browser::rows_replaced, this,
            [this](const std::shared_ptr<const core::EntryVector>& rows) {
                // Compared by address, not by content: when the model already holds this very
                // vector there is nothing to set again.
                if (&model_->rows() != rows.get())
                    model_->set_entries(rows);
            });
    connect(&browser_, &core::Browser::rows_grown, this, &BrowserPane::rows_grown);
    connect(&browser_, &core::Browser::view_changed, this, &BrowserPane::show_view);
    connect(&browser_, &core::Browser::album_from_fetched, this,
            [this](const core::EntryVector& tracks) {
                // An empty result emits nothing, so a receiver that replaces the queue isn't asked
                // to replace it with no tracks.
                if (!tracks.empty())
                    Q_EMIT play_album_requested(tracks);
            });
    // Single-shot and started with 0 ms, so the scrolling waits until control is back in the event
    // loop, after the other direct handlers of load_ended have run. The fraction is read when the
    // timer fires, not when it is started, and starting it again while pending still gives one
    // timeout.
    list_restore_timer_ = new QTimer(this);
    list_restore_timer_->setSingleShot(true);
    connect(list_restore_timer_, &QTimer::timeout, this,
            [this] { set_list_yview(browser_.album_list_yview()); });
    connect(&browser_, &core::Browser::load_ended, this, [this](core::LoadEnd end) {
        if (end == core::LoadEnd::Loaded && browser_.library().restores_list_position())
            list_restore_timer_->start(0);
    });
}

// Each view gets its own actions for the same keys, and the slot finds out from the focus widget
// which view it was called for. Call this after list_ and grid_ are made.
void BrowserPane::add_view_key(const QList<QKeySequence>& keys, void (BrowserPane::*slot)()) {
    // The keys act in the view that has the focus only: elsewhere (a drop-down list, a text
    // field) they keep their own meaning.
    for (QWidget* view : {static_cast<QWidget*>(list_), static_cast<QWidget*>(cover_canvas())})
        add_key_action(view, Qt::WidgetShortcut, keys, this, [this, slot] { (this->*slot)(); });
}

QWidget* BrowserPane::make_list() {
    list_ = new QTreeView;
    list_->setAccessibleName(tr("Folder contents"));
    model_ = new MediaListModel(this);
    list_->setModel(model_);
    list_->setItemsExpandable(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setMinimumSectionSize(MIN_COLUMN_WIDTH);
    make_row_list(list_, COLUMN_WIDTHS);
    // Selected tracks drag onto the queue; nothing drops here.
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setDefaultDropAction(Qt::CopyAction);
    // An item view's mouse events are delivered to its viewport, so the filter goes there and not
    // on the list itself.
    list_->viewport()->installEventFilter(this);
    return list_;
}

// The entries carry no row or album: their slots look up the selection, or the remembered cover,
// when triggered. That lets the two track menus share play_selected() and add_selected(). grid_
// must exist already, for the "Show titles" connection.
void BrowserPane::make_menus() {
    auto entry = [this](QMenu* menu, const QString& text, void (BrowserPane::*slot)()) {
        connect(menu->addAction(text), &QAction::triggered, this, slot);
    };
    track_menu_ = new QMenu(this);
    entry(track_menu_, tr("Play now"), &BrowserPane::play_selected);
    entry(track_menu_, tr("Add to queue"), &BrowserPane::add_selected);
    album_menu_ = new QMenu(this);
    entry(album_menu_, tr("Add album to queue"), &BrowserPane::add_selected_album);
    album_track_menu_ = new QMenu(this);
    entry(album_track_menu_, tr("Play now"), &BrowserPane::play_selected);
    entry(album_track_menu_, tr("Add to queue"), &BrowserPane::add_selected);
    entry(album_track_menu_, tr("Play album from here"), &BrowserPane::play_album_from_selected);
    cover_menu_ = new QMenu(this);
    entry(cover_menu_, tr("Add album to queue"), &BrowserPane::add_cover_album);
    cover_menu_->addSeparator();
    // Off at start, as the grid has always looked; not kept from one run to the next.
    show_titles_ = cover_menu_->addAction(tr("Show titles"));
    show_titles_->setCheckable(true);
    connect(show_titles_, &QAction::toggled, grid_, &CoverGrid::set_show_titles);
}

CoverCanvas* BrowserPane::cover_canvas() const {
    return grid_->canvas();
}

bool BrowserPane::showing_covers() const {
    return stack_->currentWidget() == grid_;
}

// The two arguments are independent: album_folder decides whether the buttons can be used, mode
// decides which page is shown.
void BrowserPane::show_view(core::ViewMode mode, bool album_folder) {
    list_button_->setEnabled(album_folder);
    covers_button_->setEnabled(album_folder);
    if (mode == core::COVER_VIEW) {
        stack_->setCurrentWidget(grid_);
        grid_->show_albums(browser_.albums());
    } else {
        grid_->stop(); // covers on their way are for a grid no longer shown
        stack_->setCurrentWidget(list_);
    }
}

void BrowserPane::rows_grown(const std::shared_ptr<const core::EntryVector>& rows,
                             const std::vector<int>& old_to_new) {
    // The rows grow in place. The selection follows its rows; the view stays at the top when
    // it was there, otherwise on the row it showed first.
    QScrollBar* bar = list_->verticalScrollBar();
    // Where the view stands must be read before grow_entries(), since afterwards the same point
    // may lie over another row. With row 3 shown first and old_to_new = {0, 2, 3, 5}, the list is
    // scrolled to put new row 5 at the top.
    const bool at_top = bar->value() == bar->minimum();
    const QModelIndex top = list_->indexAt(QPoint(1, 1));
    const int top_row = top.isValid() ? top.row() : -1;
    model_->grow_entries(rows, old_to_new);
    if (at_top)
        list_->scrollToTop();
    else if (top_row >= 0 && static_cast<std::size_t>(top_row) < old_to_new.size())
        list_->scrollTo(model_->index(old_to_new[static_cast<std::size_t>(top_row)], 0),
                        QAbstractItemView::PositionAtTop);
}

std::optional<std::size_t> BrowserPane::first_selected_row() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // The selection model promises no row order, so the smallest is searched for: rows given as 7,
    // 2, 5 yield 2.
    int first = rows.front().row();
    for (const QModelIndex& index : rows)
        first = std::min(first, index.row());
    return static_cast<std::size_t>(first);
}

// With rows 3 to 6 selected and the keyboard on 5, this gives 5; with the keyboard on an
// unselected row 9, it gives 3.
std::optional<std::size_t> BrowserPane::menu_row() const {
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && list_->selectionModel()->isRowSelected(current.row()))
        return static_cast<std::size_t>(current.row());
    return first_selected_row();
}

// The pointer leads into the browser's own list, so it must not be kept across a call that may
// replace that list. It is null when nothing is selected or the row is past the end of the
// entries.
const upnp::MediaEntry* BrowserPane::selected_entry() const {
    const auto row = menu_row();
    const core::EntryList& rows = browser_.current_entries();
    return row && *row < rows.size() ? &rows[*row] : nullptr;
}

// A container is opened with the list's present scroll fraction, taken before the load changes the
// rows. An entry that is neither a container nor has a resource does nothing.
void BrowserPane::activate() {
    const upnp::MediaEntry* selected = selected_entry();
    if (!selected)
        return;
    const upnp::MediaEntry entry = *selected; // the load below replaces the list
    if (entry.is_container())
        browser_.open_container(entry, list_yview());
    else if (!entry.resource.empty())
        Q_EMIT play_requested(entry);
}

void BrowserPane::open_focused() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == list_)
        activate();
    else if (focus == cover_canvas())
        open_cover_album(cover_canvas()->focus_position());
}

// A position outside the grid is ignored, so open_focused() can pass on the canvas's focus
// position unchecked.
void BrowserPane::open_cover_album(int position) {
    if (position >= 0 && position < grid_->count())
        browser_.open_album(grid_->album(position));
}

// The layout is brought up to date first, since the scroll bar's range depends on it. With a range
// of 0 to 300, a page of 100 and a value of 100, the fraction is 100 / 400 = 0.25. At the very
// bottom it is 0.75, not 1, because the visible page counts as content.
double BrowserPane::list_yview() const {
    list_->doItemsLayout();
    const QScrollBar* bar = list_->verticalScrollBar();
    const double total = bar->maximum() - bar->minimum() + bar->pageStep();
    return total > 0 ? (bar->value() - bar->minimum()) / total : 0.0;
}

void BrowserPane::set_list_yview(double fraction) {
    list_->doItemsLayout();
    QScrollBar* bar = list_->verticalScrollBar();
    const double total = bar->maximum() - bar->minimum() + bar->pageStep();
    // The inverse of list_yview(): 0.25 of a total of 400 gives 100. The scroll bar clamps what is
    // out of range, so a fraction too large for a list now shorter ends at the bottom.
    bar->setValue(bar->minimum() + static_cast<int>(std::lround(fraction * total)));
}

bool BrowserPane::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched != list_->viewport() ||
        (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress))
        return QGroupBox::eventFilter(watched, event);
    // Both event types let through above are mouse events, which makes this cast valid.
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Anywhere in the list, rows or not: a double-click acts on the rows already selected.
    if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
        activate();
        return true;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
        // Returning true after this keeps the press from the view, whose own handling could change
        // the selection that right_click() has just settled.
        right_click(mouse->position().toPoint(), mouse->globalPosition().toPoint());
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

void BrowserPane::right_click(const QPoint& viewport_position, const QPoint& global_position) {
    const QModelIndex index = list_->indexAt(viewport_position);
    if (!index.isValid())
        return;
    // The row under the pointer becomes the only selection, whether or not a menu follows;
    // a row of a selection keeps the selection, for the menu to act on all of it.
    QItemSelectionModel* selection = list_->selectionModel();
    if (!selection->isRowSelected(index.row()))
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Makes the clicked row current without touching the selection, so menu_row() picks it: with
    // rows 2, 4 and 6 selected, a right-click on 4 makes "Play now" play row 4, not row 2.
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    offer_menu(index.row(), global_position);
}

// Emits nothing when the entry has no menu: a container outside an album folder, for instance,
// gets none.
void BrowserPane::offer_menu(int row, const QPoint& global_position) {
    const core::EntryList& rows = browser_.current_entries();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return;
    const upnp::MediaEntry& entry = rows[static_cast<std::size_t>(row)];
    QMenu* menu = nullptr;
    if (core::playable(entry))
        menu = browser_.folder_is_one_album() ? album_track_menu_ : track_menu_;
    else if (entry.is_container() && browser_.album_view_available())
        menu = album_menu_;
    if (menu)
        Q_EMIT menu_requested(menu, global_position);
}

void BrowserPane::play_selected() {
    const upnp::MediaEntry* entry = selected_entry();
    // The signal carries a copy, which stays valid through directly connected slots even if one of
    // them makes the browser replace its list.
    if (entry && core::playable(*entry))
        Q_EMIT play_requested(upnp::MediaEntry(*entry));
}

void BrowserPane::add_selected() {
    add_selection(false);
}

void BrowserPane::add_selected_album() {
    add_selection(true);
}

void BrowserPane::add_selection(bool containers) {
    const core::EntryList& entries = browser_.current_entries();
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Selected rows come in no promised order, so they are sorted into list order. If 5, 1 and 3
    // are selected and 3 is a container, the tracks are 1 and 5 and the albums hold 3.
    std::sort(rows.begin(), rows.end());
    core::EntryVector tracks;
    core::EntryVector albums;
    // In an album folder containers count even when the caller passed false, so "Add to queue" on
    // a mixed selection takes its albums too. Elsewhere add_selected() leaves them out.
    containers = containers || browser_.album_view_available();
    for (const int row : rows) {
        if (row < 0 || static_cast<std::size_t>(row) >= entries.size())
            continue;
        const upnp::MediaEntry& entry = entries[static_cast<std::size_t>(row)];
        if (core::playable(entry))
            tracks.push_back(entry);
        else if (entry.is_container() && containers)
            albums.push_back(entry);
    }
    // One track and several go out by different signals. They are emitted before the albums are
    // fetched, which keeps the selected tracks ahead of what the fetch brings.
    if (tracks.size() == 1)
        Q_EMIT add_requested(tracks.front());
    else if (!tracks.empty())
        Q_EMIT add_tracks_requested(tracks);
    if (!albums.empty())
        browser_.fetch_albums(albums);
}

void BrowserPane::add_selection_to_queue() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == list_) {
        // Unlike add_selected(), the key takes selected containers in any folder.
        add_selection(true);
    } else if (focus == cover_canvas()) {
        const int position = cover_canvas()->focus_position();
        if (position >= 0 && position < grid_->count())
            browser_.fetch_album(grid_->album(position));
    }
}

void BrowserPane::open_keyboard_menu() {
    if (QApplication::focusWidget() == cover_canvas()) {
        CoverCanvas* canvas = cover_canvas();
        const int position = canvas->focus_position();
        if (position < 0 || position >= grid_->count())
            return;
        canvas->set_focus_position(position); // scrolled into view, for the menu to stand by it
        cover_right_click(canvas->viewport()->mapToGlobal(canvas->viewport_point(position)),
                          position);
        return;
    }
    if (QApplication::focusWidget() != list_)
        return;
    // A selected row wins over the current one; the current row is used, and selected, when there
    // is no selection at all.
    auto row = menu_row();
    const QModelIndex current = list_->currentIndex();
    if (!row && current.isValid()) {
        // The keyboard is on a row nothing selected: it is the row, as a right-click makes it.
        list_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
        row = static_cast<std::size_t>(current.row());
    }
    if (!row)
        return;
    const QModelIndex cell = model_->index(static_cast<int>(*row), MediaListModel::TITLE);
    // Scrolling comes before visualRect(), which is measured in the viewport's present
    // coordinates; the other way round, the menu could open away from its row.
    list_->scrollTo(cell);
    offer_menu(static_cast<int>(*row),
               list_->viewport()->mapToGlobal(list_->visualRect(cell).center()));
}

void BrowserPane::play_album_from_selected() {
    const auto row = menu_row();
    if (!row)
        return;
    // The other discs of the album are read first; its tracks come as album_from_fetched.
    browser_.fetch_album_from(*row);
}

void BrowserPane::cover_right_click(const QPoint& global_position, int position) {
    if (position < 0 || position >= grid_->count())
        return;
    // Remembered here for add_cover_album(), which runs later, when the menu entry is triggered.
    // Mouse and keyboard both come through this method, so both set it.
    cover_menu_position_ = position;
    Q_EMIT menu_requested(cover_menu_, global_position);
}

void BrowserPane::add_cover_album() {
    const auto position = cover_menu_position_;
    // The range is checked again because the grid may show fewer albums than when the menu was
    // opened.
    if (position && *position >= 0 && *position < grid_->count())
        browser_.fetch_album(grid_->album(*position));
}

void BrowserPane::set_hint(const QString& text) {
    hint_->setText(text);
    hint_->setVisible(!text.isEmpty());
}

QString BrowserPane::hint() const {
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while the pane or its window is not shown.
    return hint_->isHidden() ? QString() : hint_->text();
}

} // namespace app
