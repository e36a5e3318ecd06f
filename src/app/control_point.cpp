#include "app/control_point.h"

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
#include "app/panes/now_playing_pane.h"
#include "app/panes/queue_pane.h"
#include "app/panes/transport_bar.h"
#include "core/failures.h"
#include "upnp/media_values.h"

namespace app {

namespace {

// Wraps a pane in a widget that gives it outer margins.
QWidget* with_margins(QWidget* pane, int left, int top, int right, int bottom) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(pane);
    return holder;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

QIcon themed_icon(const QString& name) {
    // As QIcon::fromTheme(name, fallback) decides, but the fallback is only made when needed.
    QIcon icon = QIcon::fromTheme(name);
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
        box.exec();
    };
    popup_menu = [](QMenu* menu, const QPoint& at) { menu->exec(at); };
    print_line = [](const std::string& line) { std::cout << line << std::endl; };
    discover_devices = [] { return upnp::discover_upnp_devices(); };

    create_widgets();
    connect_transport();
    install_seek_controls();
    make_keyboard_actions();
    busy_timer = new QTimer(this);
    busy_timer->setSingleShot(true);
    connect(busy_timer, &QTimer::timeout, this, [this] { busy_indicator->show(); });

    QTimer::singleShot(200, this, [this] { start_discovery(); });
    QTimer::singleShot(1000, this, [this] { transport_.start_polling(); });
}

// Pending jobs are dropped and running ones abandon their network waits, so this returns
// within about a second; nothing they would post arrives after it.
ControlPoint::~ControlPoint() { jobs.shutdown(); }

bool ControlPoint::busy() const { return folder_load.has_value() || transport_.busy(); }

void ControlPoint::set_waiting(QWidget* pane, bool waiting) {
    // How long a job may run before the indicator appears: shorter waits would only flicker.
    constexpr int BUSY_INDICATOR_DELAY_MS = 300;
    if (waiting) {
        pane->setCursor(Qt::BusyCursor);
        if (waiting_jobs++ == 0)
            busy_timer->start(BUSY_INDICATOR_DELAY_MS);
        return;
    }
    pane->unsetCursor();
    if (--waiting_jobs == 0) {
        busy_timer->stop();
        busy_indicator->hide();
    }
}

void ControlPoint::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && folder_load) {
        cancel_folder_load();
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
    layout->addWidget(make_media_pane(), 1);
    layout->addWidget(now_playing_pane_ = new NowPlayingPane);
    layout->addWidget(transport_bar_ = new TransportBar);
    layout->addWidget(queue_pane_ = new QueuePane);
    layout->addWidget(make_status_line());
    setCentralWidget(central);
}

QWidget* ControlPoint::make_devices_pane() {
    auto* box = new QGroupBox(QStringLiteral("UPnP devices"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(5);

    auto make_combo = [] {
        auto* combo = new QComboBox;
        combo->setEditable(false);
        combo->setMinimumContentsLength(45);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return combo;
    };
    server_combo = make_combo();
    renderer_combo = make_combo();
    // activated is raised only by the user's choice, never when the program sets the entry.
    connect(server_combo, &QComboBox::activated, this, [this] { server_selected(); });
    connect(renderer_combo, &QComboBox::activated, this, [this] { renderer_selected(); });

    auto padded = [](QWidget* w, int left, int right) {
        auto* holder = new QWidget;
        auto* l = new QHBoxLayout(holder);
        l->setContentsMargins(left, 0, right, 0);
        l->addWidget(w);
        return holder;
    };
    grid->addWidget(new QLabel(QStringLiteral("Server:")), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(padded(server_combo, 5, 5), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Renderer:")), 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(padded(renderer_combo, 5, 5), 1, 1);
    discover_button =
        new QPushButton(themed_icon(QStringLiteral("view-refresh")), QStringLiteral("Discover"));
    connect(discover_button, &QPushButton::clicked, this, [this] { start_discovery(); });
    grid->addWidget(padded(discover_button, 10, 0), 0, 2, 2, 1, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);
    return with_margins(box, 8, 8, 8, 4);
}

QWidget* ControlPoint::make_breadcrumb_bar() {
    auto* bar = new QWidget;
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 8, 0);
    line->setSpacing(0);
    // The crumbs' own row, rebuilt with each folder; the search field stays beside it.
    breadcrumb_frame = new QWidget;
    auto* row = new QHBoxLayout(breadcrumb_frame);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    row->addStretch(1);
    line->addWidget(breadcrumb_frame, 1);

    search_field = new QLineEdit;
    search_field->setPlaceholderText(QStringLiteral("Search"));
    search_field->setToolTip(QStringLiteral("Search titles, artists and albums (Ctrl+F)"));
    // Its clear button comes when the field is first shown (update_search_field): the style
    // reads that icon through every image plugin Qt has, which a window that starts without
    // the field need not wait for.
    search_field->setFixedWidth(220);
    search_field->hide();
    connect(search_field, &QLineEdit::returnPressed, this, [this] { start_search(); });
    line->addWidget(search_field, 0, Qt::AlignVCenter);

    search_action = new QAction(QStringLiteral("Search"), this);
    search_action->setShortcut(QKeySequence::Find);
    search_action->setShortcutContext(Qt::WindowShortcut);
    search_action->setEnabled(false);
    connect(search_action, &QAction::triggered, this, [this] { focus_search(); });
    addAction(search_action);
    return bar;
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
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->header()->setSectionsClickable(false);
    tree->header()->setSectionsMovable(false);
    tree->header()->setStretchLastSection(false);
    tree->header()->setMinimumSectionSize(45);
    new ColumnFitter(tree, {55, 280, 170, 220, 70, 80}, {false, true, true, true, true, true});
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
    connect(timer, &QTimer::timeout, this, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    job = timer;
    timer->start(milliseconds);
}

// Every failure the window shows goes through here, and is logged as well.
void ControlPoint::show_error(const QString& title, const QString& text) {
    core::log_failure(title.toUtf8().constData(), text.toStdString());
    show_dialog(QMessageBox::Critical, title, text);
}

// --- discovery --------------------------------------------------------------------------------

void ControlPoint::start_discovery() {
    discover_button->setEnabled(false);
    set_status(QStringLiteral("Discovering UPnP devices..."));
    jobs.run(core::JobRunner::Lane::Network, [this, discover = discover_devices] {
        try {
            upnp::DiscoveryResult result = discover();
            post([result = std::move(result)](ControlPoint& w) { w.discovery_finished(result); });
        } catch (const std::exception& e) {
            post([text = std::string(e.what())](ControlPoint& w) { w.discovery_failed(text); });
        }
    });
}

void ControlPoint::replace_combo_entries(QComboBox* combo, const std::vector<upnp::UPnPDevice>& devices) {
    // The list keeps showing the device in use until the user chooses again: its name stays
    // as placeholder text while no entry is chosen.
    const QString shown = combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& device : devices)
        combo->addItem(qt(device.friendly_name));
    combo->setCurrentIndex(-1);
    combo->setPlaceholderText(shown);
}

void ControlPoint::discovery_finished(const upnp::DiscoveryResult& result) {
    servers = result.servers;
    renderers = result.renderers;
    replace_combo_entries(server_combo, servers);
    replace_combo_entries(renderer_combo, renderers);
    discover_button->setEnabled(true);
    QStringList interfaces;
    for (const auto& address : result.interfaces)
        interfaces << qt(address);
    const QString found = QStringLiteral("Found %1 server(s), %2 renderer(s) via %3")
                              .arg(servers.size())
                              .arg(renderers.size())
                              .arg(interfaces.join(QStringLiteral(", ")));
    // The renderer is chosen and the count written only once the lone server's root folder
    // has loaded, in the order a blocking load would have given.
    auto rest = [this, found, lone_renderer = renderers.size() == 1] {
        if (lone_renderer) {
            renderer_combo->setCurrentIndex(0);
            renderer_selected();
        }
        set_status(found);
    };
    if (servers.size() == 1) {
        server_combo->setCurrentIndex(0);
        server_selected(std::move(rest));
    } else {
        rest();
    }
}

void ControlPoint::discovery_failed(const std::string& text) {
    discover_button->setEnabled(true);
    show_error(QStringLiteral("Discovery error"), qt(text));
    set_status(QStringLiteral("Discovery failed"));
}

void ControlPoint::server_selected(std::function<void()> then) {
    const int position = server_combo->currentIndex();
    if (position < 0 || position >= static_cast<int>(servers.size())) {
        if (then)
            then();
        return;
    }
    const upnp::UPnPDevice& chosen = servers[static_cast<std::size_t>(position)];
    library.choose_server(std::make_shared<const upnp::UPnPDevice>(chosen));
    update_search_field();
    load_listing(library.listing(), std::move(then), true);
}

void ControlPoint::renderer_selected() {
    const int position = renderer_combo->currentIndex();
    if (position < 0 || position >= static_cast<int>(renderers.size()))
        return;
    const upnp::UPnPDevice& chosen = renderers[static_cast<std::size_t>(position)];
    transport_.choose_renderer(std::make_shared<const upnp::UPnPDevice>(chosen));
    set_status(QStringLiteral("Renderer: ") + qt(chosen.friendly_name));
}

} // namespace app
