/*
 * Builds a group box with two drop-downs and a button, and keeps the name of the device in use
 * apart from the list of entries. Refilling a list leaves no entry chosen and carries the old name
 * over as placeholder text, so the name outlives its entry. A user's choice leaves through the
 * activated connections as a position in the current list, while the set, show and forget methods
 * write straight to the combo boxes.
 */
#include "app/panes/devices_pane.h"
#include "app/widgets/icons.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace app {

namespace {

// Wide enough for the long friendly names devices give themselves.
constexpr int COMBO_CHARACTERS = 45;
constexpr int PANE_MARGIN = 8;
constexpr int ROW_GAP = 5;
constexpr int COMBO_MARGIN = 5;
constexpr int BUTTON_GAP = 10;

// The size hint rests on COMBO_CHARACTERS and not on the entries, so refilling with longer names
// does not resize the pane.
QComboBox* make_combo() {
    auto* combo = new QComboBox;
    combo->setEditable(false);
    combo->setMinimumContentsLength(COMBO_CHARACTERS);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

// The grid has no horizontal spacing, so the gaps beside widgets come from this holder's margins.
// The layout makes the holder the parent of w.
QWidget* padded(QWidget* w, int left, int right) {
    auto* holder = new QWidget;
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(left, 0, right, 0);
    l->addWidget(w);
    return holder;
}

void replace_entries(QComboBox* combo, const QStringList& names) {
    // The list keeps showing the device in use until the user chooses again: its name stays
    // as placeholder text while no entry is chosen.
    const QString shown =
        combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
    // Refilling moves the current index, since adding to an empty combo box can select its first
    // entry; listeners must not take that for a choice.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(names);
    // The old name is not looked up in the new list. With "A" chosen, a refill with "B", "A" ends
    // at index -1 with "A" as placeholder, and the next refill carries it on from there.
    combo->setCurrentIndex(-1);
    combo->setPlaceholderText(shown);
}

} // namespace

DevicesPane::DevicesPane(QWidget* parent) : QGroupBox(tr("UPnP devices"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(PANE_MARGIN, PANE_MARGIN, PANE_MARGIN, PANE_MARGIN);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(ROW_GAP);

    server_combo_ = make_combo();
    renderer_combo_ = make_combo();
    // activated is raised only by the user's choice, never when the program sets the entry.
    connect(server_combo_, &QComboBox::activated, this, &DevicesPane::server_chosen);
    connect(renderer_combo_, &QComboBox::activated, this, &DevicesPane::renderer_chosen);

    // Each drop-down is named by its label, for screen readers too.
    auto* server_label = new QLabel(tr("Server:"));
    server_label->setBuddy(server_combo_);
    server_combo_->setAccessibleName(tr("Server"));
    auto* renderer_label = new QLabel(tr("Renderer:"));
    renderer_label->setBuddy(renderer_combo_);
    renderer_combo_->setAccessibleName(tr("Renderer"));
    grid->addWidget(server_label, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(padded(server_combo_, COMBO_MARGIN, COMBO_MARGIN), 0, 1);
    grid->addWidget(renderer_label, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(padded(renderer_combo_, COMBO_MARGIN, COMBO_MARGIN), 1, 1);
    discover_button_ = new QPushButton(themed_icon(QStringLiteral("view-refresh")), tr("Discover"));
    connect(discover_button_, &QPushButton::clicked, this, &DevicesPane::discover_clicked);
    grid->addWidget(padded(discover_button_, BUTTON_GAP, 0), 0, 2, 2, 1, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);
}

void DevicesPane::set_servers(const QStringList& names) {
    replace_entries(server_combo_, names);
}

void DevicesPane::set_renderers(const QStringList& names) {
    replace_entries(renderer_combo_, names);
}

// Resetting the index alone would reveal the name an earlier refill left as placeholder, so both
// are cleared. The entries stay and can be chosen again.
void DevicesPane::forget_server() {
    const QSignalBlocker block(server_combo_);
    server_combo_->setCurrentIndex(-1);
    server_combo_->setPlaceholderText(QString());
}

void DevicesPane::forget_renderer() {
    const QSignalBlocker block(renderer_combo_);
    renderer_combo_->setCurrentIndex(-1);
    renderer_combo_->setPlaceholderText(QString());
}

void DevicesPane::show_server(int position) {
    server_combo_->setCurrentIndex(position);
}

void DevicesPane::show_renderer(int position) {
    renderer_combo_->setCurrentIndex(position);
}

// Gives -1 after a refill until an entry is chosen, even while a device name is still displayed.
int DevicesPane::server_position() const {
    return server_combo_->currentIndex();
}

int DevicesPane::renderer_position() const {
    return renderer_combo_->currentIndex();
}

void DevicesPane::set_discovering(bool discovering) {
    discover_button_->setEnabled(!discovering);
}

bool DevicesPane::can_discover() const {
    return discover_button_->isEnabled();
}

} // namespace app
