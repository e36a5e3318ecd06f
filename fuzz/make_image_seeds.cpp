// Writes a few tiny images into a directory, as seeds for the image fuzzer: made at run time, so
// no binary file needs to be committed.

#include "images/images.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_image_seeds DIRECTORY\n";
        return 2;
    }
    const std::string dir = argv[1];
    images::initialise();
    const images::Image rgb = images::solid_rgb(12, 8, 200, 100, 50);
    images::Pixels rgba{6, 6, 4, std::vector<std::uint8_t>(6 * 6 * 4, 128)};
    const images::Image alpha = images::from_pixels(rgba);
    std::ofstream(dir + "/rgb.png", std::ios::binary) << images::encode_png(rgb);
    std::ofstream(dir + "/rgba.png", std::ios::binary) << images::encode_png(alpha);
    std::ofstream(dir + "/rgb.jpg", std::ios::binary) << images::encode_jpeg(rgb, 50);
    // A 2 x 2 GIF of two frames, each one colour; written out byte by byte.
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,
                                 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x4C, 0x98, 0x14, 0,
                                 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x94, 0x28, 0x15, 0,
                                 0x3B};
    std::ofstream(dir + "/two-frames.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(gif), sizeof gif);
    return 0;
}
