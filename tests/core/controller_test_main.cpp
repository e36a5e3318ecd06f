// Tests of the controllers and the job runner run on a plain event loop: no widgets, no platform
// plugin.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "images/images.h"
#include "upnp/protocol.h"

int main(int argc, char** argv) {
    upnp::initialise_network();
    images::initialise();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
