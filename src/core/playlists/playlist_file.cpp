/*
 * Writes queue entries to a playlist file and reads them back, reporting failures as a
 * PlaylistError whose text is a translated sentence naming the file. Writing takes the format from
 * the extension, builds the whole text in memory and puts it in place through a QSaveFile. Reading
 * judges the format from the first chunk, then passes chunk after chunk through one FormatReader
 * until a read returns nothing, when finish() hands over the entries. Errors of the format readers
 * go through of_file, which rewords them; those found here are thrown by fail.
 */
#include "core/playlists/playlist_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <cerrno>
#include <memory>
#include <variant>

#include "core/playlists/m3u.h"
#include "core/playlists/xspf.h"

namespace core {

namespace {

[[noreturn]] void fail(PlaylistFailure failure, const QString& sentence) {
    throw PlaylistError(failure, sentence.toStdString());
}

// For messages only; the Qt file calls get the path as it was given.
QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Why the system refused a write, from the errno of the call that failed; `bytes` is what the
// file needs, for a full disk that reports itself otherwise.
[[noreturn]] void fail_writing(const QString& path, int error, const QString& system_text,
                               qint64 bytes) {
    const QString folder = shown(QFileInfo(path).absolutePath());
    if (error == EACCES || error == EPERM || error == EROFS)
        fail(PlaylistFailure::NoPermission,
             QCoreApplication::translate(
                 "Playlist", "Cannot save %1: there is no permission to write in the folder %2.")
                 .arg(shown(path), folder));
    // Free space is measured against the whole text because a full disk may leave another errno,
    // or 0. With 3 MiB to write and 1 MiB free, any code but the permission ones above counts as a
    // full disk.
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    if (error == ENOSPC || error == EDQUOT ||
        (storage.isValid() && storage.bytesAvailable() < bytes))
        fail(PlaylistFailure::DiskFull,
             QCoreApplication::translate("Playlist", "Cannot save %1: the disk is full.")
                 .arg(shown(path)));
    if (error == ENOENT || error == ENOTDIR)
        fail(
            PlaylistFailure::FolderMissing,
            QCoreApplication::translate("Playlist", "Cannot save %1: the folder %2 does not exist.")
                .arg(shown(path), folder));
    fail(PlaylistFailure::System, QCoreApplication::translate("Playlist", "Cannot save %1: %2.")
                                      .arg(shown(path), system_text));
}

} // namespace

void write_playlist(const QString& path, const std::vector<upnp::MediaEntry>& entries) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    // The suffix is what follows the last dot, in lower case, so "mix.2.M3U" passes; the message
    // shows it as typed.
    if (suffix != "m3u" && suffix != "m3u8" && suffix != "xspf")
        fail(
            PlaylistFailure::UnknownFormat,
            suffix.isEmpty()
                ? QCoreApplication::translate(
                      "Playlist", "Cannot save %1: a playlist's name ends in .m3u, .m3u8 or .xspf.")
                      .arg(shown(path))
                : QCoreApplication::translate(
                      "Playlist",
                      "Cannot save %1: a playlist's name ends in .m3u, .m3u8 or .xspf, not .%2.")
                      .arg(shown(path), info.suffix()));
    if (entries.size() > MAX_PLAYLIST_ENTRIES)
        fail(PlaylistFailure::TooManyEntries,
             QCoreApplication::translate("Playlist",
                                         "Cannot save %1: a playlist holds at most %2 tracks.")
                 .arg(shown(path))
                 .arg(MAX_PLAYLIST_ENTRIES));
    // These checks give the common mistakes their own sentence before anything is opened. A folder
    // that vanishes after them is still reported, through ENOENT in fail_writing.
    if (!QFileInfo(info.absolutePath()).isDir())
        fail(
            PlaylistFailure::FolderMissing,
            QCoreApplication::translate("Playlist", "Cannot save %1: the folder %2 does not exist.")
                .arg(shown(path), shown(info.absolutePath())));
    if (info.isDir())
        fail(PlaylistFailure::IsFolder,
             QCoreApplication::translate("Playlist", "Cannot save %1: a folder has that name.")
                 .arg(shown(path)));
    // The text is complete before the file is opened, so an exception while building it touches
    // nothing on disk, and its size is known for the disk-full test.
    const std::string text = suffix == "xspf" ? xspf_text(entries) : m3u_text(entries);
    const auto size = static_cast<qint64>(text.size());
    QSaveFile file(path);
    // Cleared before each call, so that a failure which sets no errno is not explained by a code
    // left from earlier work.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        fail_writing(path, errno, file.errorString(), size);
    errno = 0;
    // The flush pushes buffered bytes out now, so a write that fails late is noticed here, before
    // the commit.
    if (file.write(text.data(), size) != size || !file.flush()) {
        // Both are taken before cancelWriting, which puts its own text in errorString and may
        // change errno.
        const int error = errno;
        const QString why = file.errorString();
        file.cancelWriting();
        fail_writing(path, error, why, size);
    }
    errno = 0;
    // Until the commit renames the temporary file over the path, a playlist already there stays as
    // it was; leaving on an error discards the temporary one.
    if (!file.commit())
        fail_writing(path, errno, file.errorString(), size);
}

namespace {

QString reading_sentence(const QString& path, const PlaylistError& error) {
    const QString file = shown(path);
    const auto line = static_cast<qulonglong>(error.line());
    switch (error.failure()) {
    case PlaylistFailure::TooManyEntries:
        return QCoreApplication::translate(
                   "Playlist",
                   "Cannot open %1: it lists more than %2 tracks, more than a playlist holds.")
            .arg(file)
            .arg(MAX_PLAYLIST_ENTRIES);
    case PlaylistFailure::LineTooLong:
        return QCoreApplication::translate("Playlist",
                                           "Cannot open %1: line %2 is longer than %3 KiB.")
            .arg(file)
            .arg(line)
            .arg(MAX_PLAYLIST_LINE_BYTES / 1024);
    case PlaylistFailure::NotUtf8:
        // Line numbers count from 1, so 0 means that the error came without a line.
        return line > 0 ? QCoreApplication::translate("Playlist",
                                                      "Cannot open %1: line %2 is not UTF-8 text.")
                              .arg(file)
                              .arg(line)
                        : QCoreApplication::translate("Playlist",
                                                      "Cannot open %1: it is not UTF-8 text.")
                              .arg(file);
    case PlaylistFailure::Entities:
        return QCoreApplication::translate(
                   "Playlist", "Cannot open %1: it declares XML entities, which no playlist needs.")
            .arg(file);
    case PlaylistFailure::Malformed:
        return QCoreApplication::translate(
                   "Playlist", "Cannot open %1: it is not a well-formed XSPF playlist (%2).")
            .arg(file, QString::fromStdString(error.what()));
    case PlaylistFailure::NotPlaylist:
        return QCoreApplication::translate("Playlist", "Cannot open %1: it is not a playlist.")
            .arg(file);
    default:
        return QCoreApplication::translate("Playlist", "Cannot open %1: %2.")
            .arg(file, QString::fromStdString(error.what()));
    }
}

// LegacyM3u differs from M3u only in reading lines that are not UTF-8 as Latin-1 instead of
// refusing them.
enum class Format { M3u, LegacyM3u, Xspf };

// The format of a file from its first bytes, the extension deciding only for plain M3U.
Format format_of(const QString& path, std::string_view start) {
    // Only this local view loses the byte order mark. The caller feeds the same bytes with the
    // mark still in place, and the M3U reader drops it itself.
    if (start.starts_with("\xEF\xBB\xBF"))
        start.remove_prefix(3);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const Format m3u = suffix == "m3u" ? Format::LegacyM3u : Format::M3u;
    if (start.starts_with("#EXTM3U"))
        return m3u;
    // Content goes before the extension: a file named "a.m3u" that starts with "<" is read as
    // XSPF. An empty file has no first character, so it is accepted as M3U under an M3U extension
    // and refused under any other.
    const auto first = start.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && start[first] == '<')
        return Format::Xspf;
    if (suffix == "m3u" || suffix == "m3u8")
        return m3u;
    fail(PlaylistFailure::NotPlaylist,
         QCoreApplication::translate("Playlist", "Cannot open %1: it is not a playlist.")
             .arg(shown(path)));
}

void open_for_reading(const QString& path, QFile& file) {
    const QFileInfo info(path);
    if (!info.exists())
        fail(PlaylistFailure::NotFound,
             QCoreApplication::translate("Playlist", "Cannot open %1: the file does not exist.")
                 .arg(shown(path)));
    if (info.isDir())
        fail(PlaylistFailure::IsFolder,
             QCoreApplication::translate("Playlist",
                                         "Cannot open %1: it is a folder, not a playlist.")
                 .arg(shown(path)));
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        if (errno == EACCES || errno == EPERM)
            fail(PlaylistFailure::NoPermission,
                 QCoreApplication::translate("Playlist",
                                             "Cannot open %1: there is no permission to read it.")
                     .arg(shown(path)));
        fail(PlaylistFailure::System, QCoreApplication::translate("Playlist", "Cannot open %1: %2.")
                                          .arg(shown(path), file.errorString()));
    }
}

// The reader of one format, fed what the file holds.
class FormatReader {
  public:
    explicit FormatReader(Format format) {
        if (format == Format::Xspf)
            reader_ = std::make_unique<XspfReader>();
        else
            reader_.emplace<M3uReader>(format == Format::LegacyM3u);
    }
    void feed(std::string_view bytes) {
        if (auto* m3u = std::get_if<M3uReader>(&reader_))
            m3u->feed(bytes);
        else
            std::get<std::unique_ptr<XspfReader>>(reader_)->feed(bytes);
    }
    // To be called once, after the last feed: the M3U reader takes a last line without a line feed
    // here, then moves its entries out.
    std::vector<upnp::MediaEntry> finish() {
        if (auto* m3u = std::get_if<M3uReader>(&reader_))
            return m3u->finish();
        return std::get<std::unique_ptr<XspfReader>>(reader_)->finish();
    }

  private:
    // M3uReader has no default constructor, so the variant starts with a strict one, which the
    // constructor replaces in either case.
    std::variant<M3uReader, std::unique_ptr<XspfReader>> reader_{M3uReader(false)};
};

// The readers say what is wrong in English; the error is thrown again in a sentence that names
// the file.
template <typename Call> auto of_file(const QString& path, Call&& call) {
    try {
        // Returning the call directly serves both uses, feed with no result and finish with the
        // entries.
        return call();
    } catch (const PlaylistError& error) {
        // The failure kind and line are carried over, so a caller can still tell cases apart; only
        // the text changes.
        throw PlaylistError(error.failure(), reading_sentence(path, error).toStdString(),
                            error.line());
    }
}

[[noreturn]] void fail_too_large(const QString& path) {
    // The shift turns bytes into whole MiB: 4194304 >> 20 is 4.
    fail(PlaylistFailure::TooLarge,
         QCoreApplication::translate(
             "Playlist", "Cannot open %1: it is larger than %2 MiB, more than a playlist takes.")
             .arg(shown(path))
             .arg(MAX_PLAYLIST_BYTES >> 20));
}

} // namespace

std::vector<upnp::MediaEntry> read_playlist(const QString& path) {
    QFile file(path);
    open_for_reading(path, file);
    // Refuses a large file before any of it is read; a size reported too small is caught by the
    // running total below.
    if (file.size() > MAX_PLAYLIST_BYTES)
        fail_too_large(path);
    std::string chunk(PLAYLIST_CHUNK_BYTES, '\0');
    std::unique_ptr<FormatReader> reader;
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n < 0)
            fail(PlaylistFailure::System,
                 QCoreApplication::translate("Playlist", "Cannot read %1: %2.")
                     .arg(shown(path), file.errorString()));
        // A file that grows while it is read, or a device that never ends, stops here.
        total += n;
        // Tested before the chunk is fed, so the reader never gets more than the limit; a file of
        // exactly that size passes.
        if (total > MAX_PLAYLIST_BYTES)
            fail_too_large(path);
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(n));
        // Made after the first read even when that gave no bytes, so a reader exists by the time
        // finish is called.
        if (!reader)
            reader = std::make_unique<FormatReader>(format_of(path, bytes));
        if (n == 0)
            return of_file(path, [&] { return reader->finish(); });
        // A chunk may end in the middle of a line; the M3U reader keeps the start until the rest
        // arrives.
        of_file(path, [&] { reader->feed(bytes); });
    }
}

} // namespace core
