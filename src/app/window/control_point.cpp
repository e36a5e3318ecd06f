#include "app/window/control_point.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/panes/browser_pane.h"
#include "app/panes/crumb_bar.h"
#include "app/panes/devices_pane.h"
#include "app/panes/now_playing_pane.h"
#include "app/panes/queue_pane.h"
#include "app/panes/status_line.h"
#include "app/panes/transport_bar.h"
#include "app/widgets/icons.h"
#include "app/widgets/key_actions.h"
#include "app/widgets/texts.h"
#include "upnp/media_values.h"

namespace app {

namespace {

// Roomy on a desktop screen; a laptop's smaller screen bounds it.
constexpr QSize FIRST_SIZE(1000, 860);
// What a window frame (title bar and borders) adds to the window's own size.
constexpr QSize FRAME_ROOM(16, 48);
constexpr QMargins DEVICES_MARGINS(8, 8, 8, 4);
constexpr QMargins MEDIA_MARGINS(8, 0, 8, 6);

// Wraps a pane in a widget that gives it outer margins.
QWidget* with_margins(QWidget* pane, const QMargins& margins) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(pane);
    return holder;
}

QTimer* start_once(QObject* owner, int milliseconds, std::function<void()> fire) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(fire));
    timer->start(milliseconds);
    return timer;
}

} // namespace

QSize first_window_size(const QSize& available, const QSize& minimum) {
    return FIRST_SIZE.boundedTo(available - FRAME_ROOM).expandedTo(minimum);
}

ControlPoint::ControlPoint(QWidget* parent) : QMainWindow(parent), seams_(Seams::of_window(this)) {
    setWindowTitle(QStringLiteral("%1 %2").arg(upnp::APP_NAME, upnp::APP_VERSION));
    setWindowIcon(themed_icon(QStringLiteral("tovalis")));

    make_panes();
    reporter_ = new FailureReporter(seams_, *status_line_, this);
    connect_devices();
    connect_browsing();
    connect_transport();
    connect_now_playing();
    connect_queue();
    install_seek_controls();
    make_keyboard_actions();
    make_menus();
    order_tab_stops();
    // The minimum size is left to the layout: what every pane needs whole, with the fonts and
    // style in use. A minimum set by hand would let the window be made smaller than that, and
    // draw widgets over each other.
    resize(first_window_size(screen()->availableGeometry().size(), minimumSizeHint()));
    discovery_timer_ = start_once(this, FIRST_DISCOVERY_DELAY_MS, [this] { start_discovery(); });
    polling_timer_ =
        start_once(this, POLLING_START_DELAY_MS, [this] { transport_.start_polling(); });
}

// Pending jobs are dropped and running ones abandon their network waits, so this returns
// within about a second; nothing they would post arrives after it.
ControlPoint::~ControlPoint() {
    jobs_.shutdown();
}

void ControlPoint::make_panes() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(with_margins(devices_pane_ = new DevicesPane, DEVICES_MARGINS));
    layout->addWidget(crumb_bar_ = new CrumbBar);
    browser_pane_ = new BrowserPane(browser_, cover_fetcher_);

    // The user sizes the library, the playing part and the queue; what the window gains or
    // loses goes to the library.
    pane_splitter_ = new QSplitter(Qt::Vertical);
    pane_splitter_->addWidget(with_margins(browser_pane_, MEDIA_MARGINS));
    auto* playing = new QWidget;
    auto* playing_layout = new QVBoxLayout(playing);
    playing_layout->setContentsMargins(0, 0, 0, 0);
    playing_layout->setSpacing(0);
    // Its height is what it shows, never more: room given to it would stand empty.
    playing_layout->setSizeConstraint(QLayout::SetMaximumSize);
    playing_layout->addWidget(now_playing_pane_ = new NowPlayingPane);
    playing_layout->addWidget(transport_bar_ = new TransportBar);
    for (QWidget* part :
         {static_cast<QWidget*>(now_playing_pane_), static_cast<QWidget*>(transport_bar_)})
        part->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pane_splitter_->addWidget(playing);
    pane_splitter_->addWidget(queue_pane_ = new QueuePane);
    for (int i = 0; i < pane_splitter_->count(); ++i) {
        pane_splitter_->setCollapsible(i, false);
        pane_splitter_->setStretchFactor(i, i == 0 ? 1 : 0);
    }
    layout->addWidget(pane_splitter_, 1);
    layout->addWidget(status_line_ = new StatusLine);
    setCentralWidget(central);
}

void ControlPoint::order_tab_stops() {
    // A pane's widgets that Tab stops at, in the order the pane made them.
    const auto stops_of = [this](const QWidget* pane) {
        std::vector<QWidget*> stops;
        for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && pane->isAncestorOf(w))
                stops.push_back(w);
        return stops;
    };
    std::vector<QWidget*> order = stops_of(devices_pane_);
    // The crumbs as they stand from left to right, then the search field beside them.
    if (QLayout* row = crumb_bar_->crumbs()->layout())
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* crumb = row->itemAt(i)->widget();
                crumb && (crumb->focusPolicy() & Qt::TabFocus))
                order.push_back(crumb);
    order.push_back(crumb_bar_->search_field());
    for (const QWidget* pane :
         {static_cast<const QWidget*>(browser_pane_),
          static_cast<const QWidget*>(now_playing_pane_),
          static_cast<const QWidget*>(transport_bar_), static_cast<const QWidget*>(queue_pane_),
          static_cast<const QWidget*>(status_line_)})
        for (QWidget* stop : stops_of(pane))
            order.push_back(stop);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void ControlPoint::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (panes_sized_)
        return;
    panes_sized_ = true;
    // The queue starts at its smallest and the playing part at what it shows: the library
    // gets every row the window has room for. The user's drags decide from then on.
    QList<int> sizes = pane_splitter_->sizes();
    if (sizes.size() != 3)
        return;
    const int total = sizes[0] + sizes[1] + sizes[2];
    sizes[1] = pane_splitter_->widget(1)->minimumSizeHint().height();
    sizes[2] = pane_splitter_->widget(2)->minimumSizeHint().height();
    sizes[0] = std::max(total - sizes[1] - sizes[2],
                        pane_splitter_->widget(0)->minimumSizeHint().height());
    pane_splitter_->setSizes(sizes);
}

void ControlPoint::set_waiting(QWidget* pane, bool waiting) {
    if (waiting)
        pane->setCursor(Qt::BusyCursor);
    else
        pane->unsetCursor();
    status_line_->set_waiting(waiting);
}

void ControlPoint::keyPressEvent(QKeyEvent* event) {
    // Esc gives up the folder load first, the album being added to the queue next.
    if (event->key() == Qt::Key_Escape && (browser_.loading() || browser_.fetching_album())) {
        if (browser_.loading())
            browser_.cancel();
        else
            browser_.cancel_album_fetch();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ControlPoint::make_keyboard_actions() {
    const auto action = [this](const QString& text, const QList<QKeySequence>& keys,
                               std::function<void()> handler) {
        return add_key_action(this, Qt::WindowShortcut, keys, this, std::move(handler), text);
    };
    search_action_ = action(tr("Search"), {QKeySequence(QKeySequence::Find)},
                            [this] { crumb_bar_->focus_search(); });
    search_action_->setEnabled(false);
    // A text field takes Backspace and Space for itself before a window shortcut sees them.
    up_action_ =
        action(tr("Up one folder"),
               standard_keys_and(QKeySequence::Back, {QKeySequence(Qt::Key_Backspace),
                                                      QKeySequence(Qt::ALT | Qt::Key_Left)}),
               [this] { browser_.up(); });
    play_pause_action_ =
        action(tr("Play or pause"), {QKeySequence(Qt::Key_Space)}, [this] { transport_.toggle(); });
    // A focused button or drop-down list keeps Space: it presses the button, opens the list.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        play_pause_action_->setEnabled(!qobject_cast<QAbstractButton*>(now) &&
                                       !qobject_cast<QComboBox*>(now));
    });
    discover_action_ =
        action(tr("Discover"), standard_keys_and(QKeySequence::Refresh, {QKeySequence(Qt::Key_F5)}),
               [this] {
                   if (devices_pane_->can_discover()) // not while one runs
                       start_discovery();
               });
    quit_action_ = action(
        tr("Quit"), standard_keys_and(QKeySequence::Quit, {QKeySequence(Qt::CTRL | Qt::Key_Q)}),
        [this] { close(); });

    // Gapless: on where the renderer can take the next track ahead; for this run only.
    gapless_action_ = new QAction(tr("Gapless"), this);
    gapless_action_->setCheckable(true);
    gapless_action_->setChecked(transport_.gapless());
    gapless_action_->setEnabled(transport_.gapless_available());
    connect(gapless_action_, &QAction::toggled, &transport_, &core::Transport::set_gapless);
    connect(&transport_, &core::Transport::gapless_available_changed, gapless_action_,
            &QAction::setEnabled);
}

void ControlPoint::make_menus() {
    QMenu* library = menuBar()->addMenu(tr("&Library"));
    library->addActions({discover_action_, search_action_, up_action_});
    library->addSeparator();
    library->addAction(quit_action_);
    QMenu* playback = menuBar()->addMenu(tr("&Playback"));
    playback->addActions({play_pause_action_, seek_back_action_, seek_forward_action_});
    playback->addSeparator();
    playback->addAction(gapless_action_);
    playback->addSeparator();
    playback->addAction(queue_pane_->undo_action());
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    connect(help->addAction(tr("Using Tovalis")), &QAction::triggered, this, [this] {
        seams_.show_dialog(QMessageBox::Information, tr("Using Tovalis"), usage_text());
    });
    connect(help->addAction(tr("About Tovalis")), &QAction::triggered, this, [this] {
        seams_.show_dialog(
            QMessageBox::Information, tr("About Tovalis"),
            tr("%1 %2\nA control point for UPnP AV media servers and renderers: it browses "
               "your servers, keeps a queue and tells a renderer what to play.\nBuilt with Qt %3.")
                .arg(upnp::APP_NAME, upnp::APP_VERSION, QString::fromLatin1(qVersion())));
    });
}

QString ControlPoint::usage_text() {
    // The README's "Using Tovalis", compiled in: the help says what the README says.
    QFile file(QStringLiteral(":/help/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString readme = QString::fromUtf8(file.readAll());
    const QString heading = QStringLiteral("## Using Tovalis\n");
    const qsizetype start = readme.indexOf(heading);
    if (start < 0)
        return {};
    const qsizetype from = start + heading.size();
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), from);
    QString usage = readme.mid(from, end < 0 ? -1 : end - from).trimmed();
    // Plain text, as every dialog shows: bullets, and no emphasis marks.
    usage.replace(QStringLiteral("**"), QString());
    usage.replace(QStringLiteral("\n- "), QStringLiteral("\n\u2022 "));
    if (usage.startsWith(QStringLiteral("- ")))
        usage.replace(0, 2, QStringLiteral("\u2022 "));
    return usage;
}

// --- devices and browsing ---------------------------------------------------------------------

void ControlPoint::connect_devices() {
    using core::DeviceDirectory;
    connect(devices_pane_, &DevicesPane::server_chosen, this, &ControlPoint::server_selected);
    connect(devices_pane_, &DevicesPane::renderer_chosen, this, &ControlPoint::renderer_selected);
    connect(devices_pane_, &DevicesPane::discover_clicked, this, &ControlPoint::start_discovery);
    connect(&devices_, &DeviceDirectory::discovering_changed, devices_pane_,
            &DevicesPane::set_discovering);
    connect(&devices_, &DeviceDirectory::status, status_line_, &StatusLine::set_text);
    connect(&devices_, &DeviceDirectory::failed, reporter_, &FailureReporter::report);
    connect(&devices_, &DeviceDirectory::discovered, this, &ControlPoint::discovery_finished);
}

void ControlPoint::connect_browsing() {
    using core::Browser;
    connect(crumb_bar_, &CrumbBar::crumb_clicked, &browser_, &Browser::open_crumb);
    connect(crumb_bar_, &CrumbBar::search_requested, &browser_, &Browser::search);
    connect(&browser_, &Browser::trail_changed, crumb_bar_, &CrumbBar::set_trail);
    connect(&browser_, &Browser::trail_changed, this, &ControlPoint::order_tab_stops);
    connect(&browser_, &Browser::search_available, this, [this](bool available) {
        crumb_bar_->set_search_available(available);
        search_action_->setEnabled(available);
    });
    connect(&browser_, &Browser::load_started, this, [this] {
        status_before_load_ = status_line_->text();
        set_waiting(browser_pane_, true);
    });
    connect(&browser_, &Browser::status, this, [this](const QString& text) {
        if (browser_.loading())
            status_line_->show_now(text);
        else
            status_line_->set_text(text);
    });
    connect(&browser_, &Browser::load_ended, this, [this](core::LoadEnd end) {
        set_waiting(browser_pane_, false);
        if (end == core::LoadEnd::Cancelled)
            status_line_->set_text(status_before_load_);
        if (after_root_load_)
            std::exchange(after_root_load_, {})();
    });
    connect(&browser_, &Browser::failed, reporter_, &FailureReporter::report);
    connect(&browser_, &Browser::server_replaced, this, [this](const core::DevicePtr& device) {
        if (!device)
            devices_pane_->forget_server();
        show_server_hint();
    });
    connect(&browser_, &Browser::load_ended, this, &ControlPoint::show_server_hint);
    connect(&browser_, &Browser::album_fetched, this, &ControlPoint::album_fetched);

    connect(browser_pane_, &BrowserPane::play_requested, &transport_, &core::Transport::play_entry);
    connect(browser_pane_, &BrowserPane::add_requested, &transport_, &core::Transport::add);
    connect(browser_pane_, &BrowserPane::add_tracks_requested, this,
            [this](const core::EntryVector& tracks) {
                transport_.insert(static_cast<int>(transport_.queue().size()), tracks);
            });
    connect(browser_pane_, &BrowserPane::play_album_requested, this,
            [this](const core::EntryVector& tracks) {
                transport_.replace_queue(tracks);
                transport_.play_position(0);
            });
    connect(browser_pane_, &BrowserPane::menu_requested, this,
            [this](QMenu* menu, const QPoint& at) { seams_.popup_menu(menu, at); });
}

void ControlPoint::start_discovery() {
    discovery_timer_->stop();
    devices_.discover();
}

void ControlPoint::discovery_finished(const QString& found) {
    devices_pane_->set_servers(devices_.server_names());
    devices_pane_->set_renderers(devices_.renderer_names());
    // The chosen devices: at their new places, or no longer chosen when they were not found.
    browser_.servers_found(devices_.servers());
    transport_.renderers_found(devices_.renderers());
    show_server_hint();
    // The renderer is chosen and the count written only once the lone server's root folder
    // has loaded, in the order a blocking load would have given.
    auto rest = [this, found, lone_renderer = devices_.lone_renderer()] {
        if (lone_renderer) {
            devices_pane_->show_renderer(*lone_renderer);
            renderer_selected();
        }
        status_line_->set_text(found);
    };
    const auto lone_server = devices_.lone_server();
    const core::DevicePtr server = lone_server ? devices_.server_at(*lone_server) : nullptr;
    if (!server) {
        rest();
        return;
    }
    devices_pane_->show_server(*lone_server);
    // Once: the load of this root, or of whatever replaced it, has ended.
    after_root_load_ = std::move(rest);
    browser_.choose_server(*server);
}

void ControlPoint::show_server_hint() {
    // Servers to choose from and none chosen: the empty list says where to start.
    const bool choose = !browser_.server().load() && !devices_.servers().empty();
    browser_pane_->set_hint(choose ? tr("Choose a server above") : QString());
}

void ControlPoint::server_selected() {
    if (const core::DevicePtr chosen = devices_.server_at(devices_pane_->server_position()))
        browser_.choose_server(*chosen);
}

void ControlPoint::renderer_selected() {
    const core::DevicePtr device = devices_.renderer_at(devices_pane_->renderer_position());
    if (!device)
        return;
    transport_.choose_renderer(device);
    status_line_->set_text(tr("Renderer: %1").arg(qt(device->friendly_name)));
}

void ControlPoint::album_fetched(const upnp::MediaEntry& album, const core::EntryVector& tracks) {
    const QString title = qt(album.title);
    if (tracks.empty()) {
        status_line_->set_text(tr("No playable tracks found in album: %1").arg(title));
        return;
    }
    transport_.add_all(tracks);
    // One multi-argument arg(): chained arg() calls would read a "%1" or "%2" in the title as
    // a placeholder of their own.
    status_line_->set_text(
        tr("Added album to queue: %1 (%2 tracks)").arg(title, QString::number(tracks.size())));
}

} // namespace app
