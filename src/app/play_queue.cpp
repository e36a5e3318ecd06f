#include "app/control_point.h"

#include <QTreeWidget>

#include "upnp/media_values.h"

namespace app {

void ControlPoint::add_to_queue(const upnp::MediaEntry& entry) {
    queue.push_back(entry);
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
    std::size_t position = 0;
    if (!parse_row_id(first->data(0, Qt::UserRole).toString().toStdString(), queue.size(), position))
        return std::nullopt;
    return static_cast<int>(position);
}

void ControlPoint::queue_double_click() {
    if (const auto position = selected_queue_position())
        play_queue_index(*position);
}

void ControlPoint::play_queue_index(int position) {
    if (position < 0 || position >= static_cast<int>(queue.size()))
        return;
    play_track(queue[static_cast<std::size_t>(position)], position);
}

void ControlPoint::remove_from_queue() {
    const auto position = selected_queue_position();
    if (!position)
        return;
    queue.erase(queue.begin() + *position);
    if (queue_index == *position)
        queue_index = -1;
    else if (queue_index > *position)
        --queue_index;
    refresh_queue();
}

void ControlPoint::clear_queue() {
    queue.clear();
    queue_index = -1;
    refresh_queue();
}

void ControlPoint::next_track() {
    if (queue.empty())
        return;
    const int next = queue_index < 0 ? 0 : queue_index + 1;
    if (next >= static_cast<int>(queue.size())) {
        set_status(QStringLiteral("End of queue"));
        return;
    }
    play_queue_index(next);
}

void ControlPoint::previous_track() {
    if (queue.empty() || queue_index <= 0)
        return;
    play_queue_index(queue_index - 1);
}

} // namespace app
