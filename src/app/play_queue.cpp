#include "app/control_point.h"

#include <QTreeWidget>

#include "upnp/media_values.h"

namespace app {

void ControlPoint::add_to_queue(const upnp::MediaEntry& entry) {
    player.add(entry);
    refresh_queue();
    set_status(QStringLiteral("Added to queue: ") + QString::fromStdString(entry.title));
}

void ControlPoint::refresh_queue() {
    queue_tree->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(queue.size()));
    for (std::size_t p = 0; p < queue.size(); ++p) {
        const upnp::MediaEntry& entry = queue[p];
        const QString marker = static_cast<int>(p) == queue_index ? QStringLiteral("> ") : QString();
        const QString duration =
            entry.duration.empty()
                ? QString()
                : QString::fromStdString(upnp::seconds_to_time(upnp::time_to_seconds(entry.duration)));
        auto* item = new QTreeWidgetItem({marker + QString::fromStdString(entry.title),
                                          QString::fromStdString(entry.artist),
                                          QString::fromStdString(entry.album), duration});
        item->setData(0, Qt::UserRole, QString::number(p));
        item->setTextAlignment(3, Qt::AlignCenter);
        rows.append(item);
    }
    queue_tree->addTopLevelItems(rows);
    player_changed(); // what comes next or before may have changed
}

std::optional<int> ControlPoint::selected_queue_position() const {
    const QList<QTreeWidgetItem*> selected = queue_tree->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const QTreeWidgetItem* first = selected.front();
    for (const QTreeWidgetItem* item : selected)
        if (queue_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) <
            queue_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(first)))
            first = item;
    const int position = queue_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(first));
    return player.is_position(position) ? std::optional<int>(position) : std::nullopt;
}

void ControlPoint::queue_double_click() {
    if (const auto position = selected_queue_position())
        play_queue_index(*position);
}

void ControlPoint::play_queue_index(int position) {
    if (!player.is_position(position))
        return;
    play_track(queue[static_cast<std::size_t>(position)], position);
}

void ControlPoint::remove_from_queue() {
    const auto position = selected_queue_position();
    if (!position)
        return;
    if (player.remove(*position))
        refresh_queue();
}

void ControlPoint::clear_queue() {
    player.clear();
    refresh_queue();
}

void ControlPoint::next_track() {
    const core::Step step = player.next();
    if (step.kind == core::Step::EndOfQueue)
        set_status(QStringLiteral("End of queue"));
    else if (step.kind == core::Step::Play)
        play_queue_index(step.position);
}

void ControlPoint::previous_track() {
    const core::Step step = player.previous();
    if (step.kind == core::Step::Play)
        play_queue_index(step.position);
}

} // namespace app
