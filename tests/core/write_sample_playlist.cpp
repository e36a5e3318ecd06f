// Writes the sample queue as a playlist to the path given, for checks by other readers.

#include <cstdio>

#include "core/playlists/playlist_file.h"
#include "playlist_samples.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sample_playlist FILE.xspf|FILE.m3u8\n");
        return 2;
    }
    try {
        core::write_playlist(QString::fromLocal8Bit(argv[1]), playlist_samples::queue());
    } catch (const core::PlaylistError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
