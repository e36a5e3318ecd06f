// The parts of Transport that follow what the renderer does by itself: what it plays (its
// Sink, read once it is chosen), the next track sent ahead so that it moves on without a gap,
// and a track another controller sent it.

#include "core/play/transport.h"

#include "core/play/track_send.h"
#include "upnp/constants.h"
#include "upnp/renderer_control.h"

namespace core {

// Starting a request first makes the answer for an earlier renderer stale. The reset comes before
// the null check, so choosing no renderer also clears what was known of the last one.
void Transport::read_renderer(DevicePtr device) {
    const RequestKind::Token token = renderer_read_request_.start();
    const bool was_available = gapless_available();
    renderer_read_ = false;
    sink_.clear();
    gapless_supported_ = false;
    gapless_broken_ = false;
    playing_confirmed_ = false;
    queue_.forget_ahead();
    ahead_on_renderer_.clear();
    shown_foreign_uri_.clear();
    if (was_available)
        Q_EMIT gapless_available_changed(false);
    if (!device)
        return;
    jobs_.run(JobRunner::Lane::Network, [this, device = std::move(device), token] {
        std::vector<std::string> sink;
        if (device->has_service(upnp::CM_SERVICE)) {
            try {
                sink = upnp::renderer_get_protocol_info(*device);
            } catch (const std::exception& e) {
                // Without its Sink a renderer gets the first audio resource, as always.
                log_failure("Reading the renderer's formats", e.what());
            }
        }
        const bool next = upnp::renderer_supports_next_uri(*device);
        JobRunner::post(this, [this, token, sink = std::move(sink), next] {
            // The token is compared where the reset runs too, so a late answer cannot fill in the
            // fields of a renderer chosen since.
            if (!renderer_read_request_.is_current(token))
                return;
            sink_ = sink;
            gapless_supported_ = next;
            renderer_read_ = true;
            Q_EMIT renderer_details_read();
            if (gapless_available())
                Q_EMIT gapless_available_changed(true);
            // A track may have been confirmed playing before this answer came; the attempt made
            // then could not go through, so it is repeated here.
            send_next_ahead();
        });
    });
}

void Transport::set_gapless(bool on) {
    gapless_on_ = on;
    send_next_ahead();
}

// Brings the renderer's next track in line with the queue. It may be called after any change,
// because it returns early when a send is under way, the current track is not confirmed or the
// right track is already there.
void Transport::send_next_ahead() {
    if (!gapless_active() || !playing_confirmed_ || ahead_pending_)
        return;
    const Step next = queue_.after_current();
    if (next.kind != Step::Play) {
        // The track sent ahead left the queue: the renderer must not move on to it.
        if (!ahead_on_renderer_.empty())
            clear_ahead();
        return;
    }
    const upnp::MediaEntry entry = queue()[static_cast<std::size_t>(next.position)];
    const EntryId id = queue_.id_at(next.position);
    const upnp::MediaResource res = resource_for(entry, sink_);
    if (id == queue_.ahead() && res.uri == queue_.next_uri())
        return; // there already
    // The same URI twice in a row cannot be told apart by TrackURI: that one advances the old
    // way.
    if (res.uri.empty() || res.uri == rules_.current_uri())
        return;
    // Raised before the command is queued, so calls made meanwhile do not send a second track.
    // Each way out of the command has to lower it again, or nothing more would be sent ahead.
    ahead_pending_ = true;
    queue_.aim_ahead(id);
    // Used both when the command is dropped and when gapless is no longer active at its turn: it
    // lowers the flag and withdraws the aim.
    const auto dropped = [this] {
        ahead_pending_ = false;
        queue_.aim_ahead(0);
    };
    renderer_command(
        [this, entry, res, dropped](const DevicePtr& device, std::function<void()> done) {
            // Gapless may have been switched off, or have failed, since the command was queued.
            // done is still called on this path.
            if (!gapless_active()) {
                dropped();
                done();
                return;
            }
            // The current URI is captured as the request goes out. If it differs when the answer
            // comes, the track sent ahead belonged behind another track and is not recorded as
            // next.
            request(
                device, [entry, res](const upnp::UPnPDevice& d) { send_uri(d, entry, res, true); },
                [this, res, done, current = rules_.current_uri()](const std::string& failure) {
                    ahead_pending_ = false;
                    if (!failure.empty()) {
                        gapless_failed("Sending the next track ahead: " + failure);
                    } else if (current == rules_.current_uri()) {
                        queue_.ahead_sent(res.uri);
                        ahead_on_renderer_ = res.uri;
                    } else {
                        queue_.aim_ahead(0); // another track was sent meanwhile
                    }
                    done();
                    // The queue's next may have changed while this was on its way.
                    send_next_ahead();
                });
        },
        dropped);
}

// Takes the next track back by sending an empty URI. It shares ahead_pending_ with the sending
// path, so the two do not overlap. After success ahead_on_renderer_ is empty, which keeps the
// closing send_next_ahead from clearing again.
void Transport::clear_ahead() {
    ahead_pending_ = true;
    renderer_command(
        [this](const DevicePtr& device, std::function<void()> done) {
            request(
                device, [](const upnp::UPnPDevice& d) { upnp::renderer_set_next_uri(d, "", ""); },
                [this, done](const std::string& failure) {
                    ahead_pending_ = false;
                    if (failure.empty()) {
                        ahead_on_renderer_.clear();
                        queue_.forget_ahead();
                    } else {
                        gapless_failed("Taking back the next track: " + failure);
                    }
                    done();
                    send_next_ahead();
                });
        },
        [this] { ahead_pending_ = false; });
}

// Gapless stays broken until read_renderer resets the flag. Availability is read before the flag
// is raised, so the signal goes out on the change and not for repeated failures.
void Transport::gapless_failed(const std::string& why) {
    log_failure("Gapless playback", why);
    const bool was_available = gapless_available();
    gapless_broken_ = true;
    queue_.forget_ahead();
    if (was_available)
        Q_EMIT gapless_available_changed(false);
}

void Transport::follow_renderer(const upnp::TransportInfo& transport,
                                const upnp::PositionInfo& position) {
    const std::string ahead = queue_.next_uri();
    if (ahead.empty())
        return;
    const TransportState now = parse_transport_state(transport.state);
    // The last comparison keeps a URI that is already current from being taken for a move to the
    // next track.
    if (!position.uri.empty() && position.uri == ahead && ahead != rules_.current_uri()) {
        const Step next = queue_.after_current();
        // The queue may have been edited after the track was sent ahead. Matching the id, not just
        // the URI, makes sure the marker moves to the very entry that was sent.
        if (next.kind == Step::Play && queue_.id_at(next.position) == queue_.ahead()) {
            // The renderer moved on by itself: the queue follows, nothing is sent.
            const upnp::MediaEntry entry = queue()[static_cast<std::size_t>(next.position)];
            // The track is now the current one, so there is nothing ahead left to take back.
            ahead_on_renderer_.clear();
            sent(entry, next.position, ahead);
            return;
        }
        gapless_failed("the renderer moved on to a track that is no longer next in the queue");
        return;
    }
    // A track that never played is a track that failed, not the renderer failing at gapless.
    if (now == TransportState::Stopped && rules_.state() == TransportState::Playing &&
        !rules_.manual_stop() && rules_.track_progressed())
        gapless_failed("the renderer stopped at the end of the track instead of moving on");
}

void Transport::after_poll(const upnp::PositionInfo& position) {
    const std::string foreign = rules_.foreign_uri();
    // The announcement is made once for each change of URI, not at every poll. An empty value is
    // stored too, so the same foreign track is announced again if it returns after ours.
    if (foreign != shown_foreign_uri_) {
        shown_foreign_uri_ = foreign;
        if (!foreign.empty()) {
            if (!queue_.next_uri().empty() || ahead_pending_)
                gapless_failed("another track plays on the renderer");
            QString title, artist, art;
            if (!position.metadata.empty()) {
                try {
                    const DevicePtr device = renderer_.load();
                    const auto entries =
                        upnp::parse_didl(position.metadata, device ? device->location : "");
                    if (!entries.empty()) {
                        title = QString::fromStdString(entries.front().title);
                        artist = QString::fromStdString(entries.front().artist);
                        art = QString::fromStdString(entries.front().album_art);
                    }
                } catch (const std::exception& e) {
                    log_failure("Reading the renderer's track metadata", e.what());
                }
            }
            // Without metadata, or when it cannot be parsed, the signal still goes out with empty
            // texts.
            Q_EMIT track_from_other_controller(title, artist, art);
        }
    }
    // Sending ahead waits for a poll that shows our own track playing, not merely for the command
    // that started it.
    if (rules_.track_sent() && foreign.empty() && rules_.state() == TransportState::Playing) {
        playing_confirmed_ = true;
        send_next_ahead();
    }
}

} // namespace core
