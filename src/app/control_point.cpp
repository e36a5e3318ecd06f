/*
 * Builds the main window, connects its panes to the controllers behind them and handles discovery
 * and device selection. The controllers are made before the widgets, because panes connect to them
 * while being built; discovery and polling start later, from timers. When discovery ends, the
 * device lists are filled, and a lone server or renderer is selected through the same methods that
 * a user's choice calls. Those methods read the chosen position back from the devices pane, so the
 * pane must be updated before they are called. Jobs the user waits for share one counter and one
 * delayed busy indicator.
 */
#include "app/control_point.h"
#include "app/pane_util.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <iostream>

#include "app/bundled_icons.h"
#include "app/column_fitter.h"
#include "app/cover_canvas.h"
#include "app/media_list_model.h"
#include "app/panes/crumb_bar.h"
#include "app/panes/devices_pane.h"
#include "app/panes/now_playing_pane.h"
#include "app/panes/queue_pane.h"
#include "app/panes/transport_bar.h"
#include "core/failures.h"
#include "upnp/media_values.h"

namespace app {

namespace {

// Wraps a pane in a widget that gives it outer margins.
QWidget* with_margins(QWidget* pane, int left, int top, int right, int bottom) {
    // The holder has no parent yet: the layout it is later added to gives it one, and pane becomes
    // the holder's child here.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(pane);
    return holder;
}

} // namespace

QIcon themed_icon(const QString& name) {
    // As QIcon::fromTheme(name, fallback) decides, but the fallback is only made when needed.
    QIcon icon = QIcon::fromTheme(name);
    // A theme icon can be non-null and still offer no sizes, so both are tested before it is
    // preferred to the bundled one.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return bundled_icon(name);
    return icon;
}

ControlPoint::ControlPoint(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("%1 %2").arg(upnp::APP_NAME, upnp::APP_VERSION));
    resize(1000, 950);
    setMinimumSize(800, 650);
    setWindowIcon(themed_icon(QStringLiteral("tovalis")));

    show_dialog = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, this);
        // Failure texts quote what devices sent.
        box.setTextFormat(Qt::PlainText);
        // exec() runs a nested event loop, so timers and posted jobs can still run before this
        // returns.
        box.exec();
    };
    popup_menu = [](QMenu* menu, const QPoint& at) { menu->exec(at); };
    print_line = [](const std::string& line) { std::cout << line << std::endl; };
    devices_ = std::make_unique<core::DeviceDirectory>(jobs);
    browser_ = std::make_unique<core::Browser>(jobs);
    // Needs browser_ to exist already for its server; as the later member of the two, it is also
    // destroyed first.
    cover_fetcher_ = std::make_unique<core::CoverFetcher>(jobs, browser_->server());

    create_widgets();
    connect_transport();
    connect_browsing();
    install_seek_controls();
    make_keyboard_actions();
    // set_waiting uses this timer without a null check, so no job may be reported as waiting
    // before this point.
    busy_timer = new QTimer(this);
    busy_timer->setSingleShot(true);
    connect(busy_timer, &QTimer::timeout, this, [this] { busy_indicator->show(); });

    // Neither timer can fire before the event loop runs, so the constructor returns without
    // waiting for the network; polling follows discovery's start by about 800 ms.
    QTimer::singleShot(200, this, [this] { start_discovery(); });
    QTimer::singleShot(1000, this, [this] { transport_.start_polling(); });
}

// Pending jobs are dropped and running ones abandon their network waits, so this returns
// within about a second; nothing they would post arrives after it.
ControlPoint::~ControlPoint() { jobs.shutdown(); }

bool ControlPoint::busy() const { return browser_->loading() || transport_.busy(); }

// Calls must come in pairs, one false for each true, or the shared count never returns to zero and
// the indicator gets stuck.
void ControlPoint::set_waiting(QWidget* pane, bool waiting) {
    // How long a job may run before the indicator appears: shorter waits would only flicker.
    constexpr int BUSY_INDICATOR_DELAY_MS = 300;
    if (waiting) {
        pane->setCursor(Qt::BusyCursor);
        // Only the step from 0 to 1 starts the delay. With two overlapping jobs the count goes 1,
        // 2, 1, 0, and the indicator's delay runs from the first job's start.
        if (waiting_jobs++ == 0)
            busy_timer->start(BUSY_INDICATOR_DELAY_MS);
        return;
    }
    pane->unsetCursor();
    if (--waiting_jobs == 0) {
        // A job that ends within the delay must stop the timer, or the indicator would appear with
        // nothing running; hide() covers the longer jobs.
        busy_timer->stop();
        busy_indicator->hide();
    }
}

void ControlPoint::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed only while a folder is loading; otherwise it takes the normal path like
    // other keys.
    if (event->key() == Qt::Key_Escape && browser_->loading()) {
        browser_->cancel();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ControlPoint::create_widgets() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(make_devices_pane());
    layout->addWidget(make_breadcrumb_bar());
    // The stretch factor sends spare window height to the media pane.
    layout->addWidget(make_media_pane(), 1);
    layout->addWidget(now_playing_pane_ = new NowPlayingPane);
    layout->addWidget(transport_bar_ = new TransportBar);
    layout->addWidget(queue_pane_ = new QueuePane);
    layout->addWidget(make_status_line());
    setCentralWidget(central);
}

QWidget* ControlPoint::make_devices_pane() {
    devices_pane_ = new DevicesPane;
    // Called without `then`, so a choice made in the pane has no follow-up step;
    // discovery_finished is the caller that passes one.
    connect(devices_pane_, &DevicesPane::server_chosen, this, [this] { server_selected(); });
    connect(devices_pane_, &DevicesPane::renderer_chosen, this, [this] { renderer_selected(); });
    connect(devices_pane_, &DevicesPane::discover_clicked, this, [this] { start_discovery(); });
    return with_margins(devices_pane_, 8, 8, 8, 4);
}

QWidget* ControlPoint::make_breadcrumb_bar() {
    crumb_bar_ = new CrumbBar;
    connect(crumb_bar_, &CrumbBar::crumb_clicked, this, &ControlPoint::breadcrumb_clicked);
    // Connected straight to the browser object, which therefore has to exist before the widgets
    // are made.
    connect(crumb_bar_, &CrumbBar::search_requested, browser_.get(), &core::Browser::search);
    search_action = new QAction(QStringLiteral("Search"), this);
    search_action->setShortcut(QKeySequence::Find);
    search_action->setShortcutContext(Qt::WindowShortcut);
    search_action->setEnabled(false);
    connect(search_action, &QAction::triggered, crumb_bar_, &CrumbBar::focus_search);
    // A shortcut works only once its action belongs to a widget; on the window it responds
    // whichever child has the focus.
    addAction(search_action);
    return crumb_bar_;
}

QWidget* ControlPoint::make_media_pane() {
    browser_frame = new QGroupBox(QStringLiteral("Media"));
    auto* pane = new QVBoxLayout(browser_frame);
    pane->setContentsMargins(6, 6, 6, 6);
    pane->setSpacing(0);

    media_toolbar = new QWidget;
    auto* bar = new QHBoxLayout(media_toolbar);
    bar->setContentsMargins(0, 0, 0, 5);
    bar->setSpacing(0);
    bar->addStretch(1);
    covers_button =
        new QPushButton(themed_icon(QStringLiteral("view-grid")), QStringLiteral("Covers"));
    list_button =
        new QPushButton(themed_icon(QStringLiteral("view-list-details")), QStringLiteral("List"));
    bar->addWidget(covers_button);
    bar->addSpacing(4);
    bar->addWidget(list_button);
    connect(list_button, &QPushButton::clicked, this, [this] { show_list_view(); });
    connect(covers_button, &QPushButton::clicked, this, [this] { show_cover_view(); });
    pane->addWidget(media_toolbar);

    list_frame = new QWidget;
    auto* list_layout = new QHBoxLayout(list_frame);
    list_layout->setContentsMargins(0, 0, 0, 0);
    tree = new QTreeView;
    tree_model = new MediaListModel(this);
    tree->setModel(tree_model);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true); // lets the view lay out a huge folder without measuring rows
    // Several rows can be selected, but the context menu actions use only the first.
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Kept visible so that the width left for the columns does not change when a folder outgrows
    // the view.
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Header clicks cannot re-sort the view. The context menus use a row number directly as a
    // position in the browser's current_entries, so the two orders must stay the same.
    tree->header()->setSectionsClickable(false);
    tree->header()->setSectionsMovable(false);
    tree->header()->setStretchLastSection(false);
    tree->header()->setMinimumSectionSize(45);
    new ColumnFitter(tree, {55, 280, 170, 220, 70, 80}, {false, true, true, true, true, true});
    // Mouse events of a scroll area arrive at its viewport, not at the tree itself, so the filter
    // goes there.
    tree->viewport()->installEventFilter(this);
    list_layout->addWidget(tree);
    pane->addWidget(list_frame, 1);

    make_menus();
    make_cover_view(browser_frame);
    update_media_view_buttons();
    return with_margins(browser_frame, 8, 0, 8, 6);
}

QWidget* ControlPoint::make_status_line() {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    status = new QLabel(QStringLiteral("Starting..."));
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->setMargin(4);
    // Status texts name devices and quote their titles: plain text, whatever they contain.
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(status, 1);
    busy_indicator = new QProgressBar;
    busy_indicator->setRange(0, 0); // no known end: the bar only moves
    busy_indicator->setTextVisible(false);
    busy_indicator->setFixedWidth(120);
    busy_indicator->hide();
    row->addWidget(busy_indicator);
    return line;
}

void ControlPoint::set_status(const QString& text) { status->setText(text); }

// Debounces: each call drops the pending timer and starts the wait again. With 100 ms, calls at 0,
// 60 and 90 ms run fire once, at about 190 ms. The caller's pointer is passed by reference so that
// the next call can find the pending timer.
void ControlPoint::restart_timer(QTimer*& job, int milliseconds, std::function<void()> fire) {
    if (job) {
        job->stop();
        job->deleteLater();
        job = nullptr;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer (QTimer's default) may fire up to 5 % early, before a debounce has run out.
    timer->setTimerType(Qt::PreciseTimer);
    // job is not reset here and the timer is deleted soon after firing, so fire has to clear the
    // caller's pointer before restart_timer is next called with it.
    connect(timer, &QTimer::timeout, this, [timer, fire = std::move(fire)] {
        // Deletion waits for the event loop, so the timer and this lambda's captures outlast the
        // call to fire.
        timer->deleteLater();
        fire();
    });
    job = timer;
    timer->start(milliseconds);
}

// Every failure the window shows goes through here, and is logged as well.
void ControlPoint::show_error(const QString& title, const QString& text) {
    // Logged first, because the dialog does not return until the user closes it.
    core::log_failure(title.toUtf8().constData(), text.toStdString());
    show_dialog(QMessageBox::Critical, title, text);
}

// --- discovery --------------------------------------------------------------------------------

void ControlPoint::start_discovery() {
    devices_->discover();
}

void ControlPoint::discovery_finished(const QString& found) {
    // The name lists go in before show_server or show_renderer picks a position in them.
    devices_pane_->set_servers(devices_->server_names());
    devices_pane_->set_renderers(devices_->renderer_names());
    // The renderer is chosen and the count written only once the lone server's root folder
    // has loaded, in the order a blocking load would have given.
    auto rest = [this, found, lone_renderer = devices_->lone_renderer()] {
        if (lone_renderer) {
            devices_pane_->show_renderer(*lone_renderer);
            renderer_selected();
        }
        // Written last, since renderer_selected sets a status of its own that would otherwise
        // replace the count.
        set_status(found);
    };
    if (const auto lone_server = devices_->lone_server()) {
        devices_pane_->show_server(*lone_server);
        server_selected(std::move(rest));
    } else {
        // Without a lone server there is no load to wait for, so the remaining steps run at once.
        rest();
    }
}

void ControlPoint::server_selected(std::function<void()> then) {
    const DevicePtr chosen = devices_->server_at(devices_pane_->server_position());
    if (!chosen) {
        // With no server at that position no load will ever end, so the follow-up runs now instead
        // of being lost.
        if (then)
            then();
        return;
    }
    if (then) {
        // Once: the load of this root, or of whatever replaced it, has ended.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(browser_.get(), &core::Browser::load_ended, this,
                        [once, then = std::move(then)](core::LoadEnd) {
                            // The handle is known only after connect returns, so the lambda shares
                            // it through a pointer. Qt keeps the slot object alive during its own
                            // call, so `then` is still valid after the disconnect.
                            QObject::disconnect(*once);
                            then();
                        });
    }
    // Comes after the connection, so that even a load ending within this call is noticed.
    browser_->choose_server(*chosen);
}

void ControlPoint::renderer_selected() {
    const DevicePtr device = devices_->renderer_at(devices_pane_->renderer_position());
    // With no device at that position, the current renderer and the status text stay as they are.
    if (!device)
        return;
    const upnp::UPnPDevice& chosen = *device;
    transport_.choose_renderer(device);
    set_status(QStringLiteral("Renderer: ") + qt(chosen.friendly_name));
}

} // namespace app
