/*
 * Checks that network log lines leave the upnp sink as Qt messages with the right category, level
 * and text. The fixture installs record as Qt's message handler and lets core::route_network_log
 * connect the two, so an upnp::log_line call that passes the filter rules ends up in the shared
 * lines vector. Sink, handler and rules are process-wide, so TearDown resets them before the next
 * test.
 */
#include "core/report/logging.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/log.h"

namespace {

struct Line {
    QtMsgType type;
    std::string category;
    std::string text;
};
// Global because qInstallMessageHandler takes a plain function pointer, which can carry no fixture
// state.
std::vector<Line> lines;

void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    lines.push_back({type, context.category ? context.category : "", text.toStdString()});
}

class NetworkLog : public ::testing::Test {
  protected:
    void SetUp() override {
        lines.clear();
        previous_ = qInstallMessageHandler(record);
        core::route_network_log();
    }
    void TearDown() override {
        upnp::set_log_sink({});
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }

  private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(NetworkLog, EachAreaReachesItsOwnCategory) {
    QLoggingCategory::setFilterRules(QStringLiteral("tovalis.*.debug=true"));
    const struct {
        upnp::LogArea area;
        const char* category;
    } areas[] = {{upnp::LogArea::Discovery, "tovalis.discovery"},
                 {upnp::LogArea::Browse, "tovalis.browse"},
                 {upnp::LogArea::Renderer, "tovalis.renderer"},
                 {upnp::LogArea::Art, "tovalis.art"}};
    for (const auto& a : areas)
        upnp::log_line(a.area, upnp::LogLevel::Debug,
                       [&] { return std::string("line of ") + a.category; });
    // Stops the test on a wrong count, since the loop below indexes four entries and would read
    // past a shorter vector.
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].category, areas[i].category);
        EXPECT_EQ(lines[i].type, QtDebugMsg);
        EXPECT_EQ(lines[i].text, std::string("line of ") + areas[i].category);
    }
}

TEST_F(NetworkLog, DebugLinesAreOffUnlessAskedForWarningsAreOn) {
    upnp::log_line(upnp::LogArea::Browse, upnp::LogLevel::Debug,
                   [] { return std::string("request"); });
    upnp::log_line(upnp::LogArea::Discovery, upnp::LogLevel::Warning,
                   [] { return std::string("description not read"); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, QtWarningMsg);
    EXPECT_EQ(lines[0].category, "tovalis.discovery");

    // The discovery warning above got through without a rule, so warnings are on by default and it
    // takes a rule to silence the renderer's.
    QLoggingCategory::setFilterRules(QStringLiteral("tovalis.renderer.warning=false"));
    upnp::log_line(upnp::LogArea::Renderer, upnp::LogLevel::Warning,
                   [] { return std::string("x"); });
    EXPECT_EQ(lines.size(), 1u) << "a category switched off stays quiet";
}

} // namespace
