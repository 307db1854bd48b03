// The timed grab's waiter connects to the claim's host a second ahead and sends
// the claim over that connection at the second, nothing before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/threads.h"
#include "claim/timed_grab.h"
#include "tests/support/fake_ui.h"
#include "tests/support/raw_server.h"
#include "web/endpoints.h"

namespace velkor {
namespace {

using platform::LocalTime;
using test::Listener;

// A test clock that also keeps the target of every sleep_until.
class RecordingClock final : public platform::Clock {
  public:
    // Wraps a TestClock, whose time moves only when the test calls set, so every wait in the grab
    // ends exactly when the test chooses.
    explicit RecordingClock(const LocalTime& start) : clock_(start) {}

    LocalTime now() const override { return clock_.now(); }
    bool sleep_until(const LocalTime& target, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex_);
            // Each target is stored as local milliseconds, to be compared with platform::local_ms
            // of an expected moment. It is recorded before the sleep starts, so the test sees the
            // target while the sleep still blocks.
            targets_.push_back(platform::local_ms(target));
            added_.notify_all();
        }
        return clock_.sleep_until(target, std::move(stop));
    }
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        return clock_.sleep_for(duration, std::move(stop));
    }
    void set(const LocalTime& time) { clock_.set(time); }

    // Waits until `count` sleeps have begun and the last of them sleeps now.
    std::vector<long long> wait_for_sleeps(size_t count) {
        std::unique_lock lock(mutex_);
        // The wait is bounded at 10 s. If fewer sleeps begin, the shorter list comes back and the
        // caller's EXPECT_EQ fails instead of hanging.
        added_.wait_for(lock, std::chrono::seconds(10), [&] { return targets_.size() >= count; });
        const auto targets = targets_;
        lock.unlock();
        // A recorded target does not yet mean the waiter is blocked. Waiting for a sleeper in the
        // TestClock ensures that a following set() wakes that sleep rather than racing ahead of
        // it.
        clock_.wait_for_sleepers(1, std::chrono::seconds(10));
        return targets;
    }

  private:
    platform::TestClock clock_;
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<long long> targets_;
};

// Readable also covers end of stream. A poll timeout (0) and a poll error (-1) both give false.
bool readable_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// One request with its whole body (as its Content-Length says).
std::string read_request(int fd) {
    std::string raw;
    char buf[4096];
    size_t wanted = std::string::npos;
    // `wanted` stays npos until the head end is seen, then becomes head plus body. For example, a
    // blank line found at 100 and "Content-Length: 20" give 104 + 20 = 124 bytes.
    while (raw.size() < wanted && readable_within(fd, 10000)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        raw.append(buf, static_cast<size_t>(n));
        const size_t head = raw.find("\r\n\r\n");
        if (wanted == std::string::npos && head != std::string::npos) {
            wanted = head + 4;
            for (const std::string& line : test::request_lines(raw)) {
                // The match is case-sensitive and uses this exact spelling; 16 is the length of
                // "Content-Length: ".
                if (line.rfind("Content-Length: ", 0) == 0) {
                    wanted += std::stoul(line.substr(16));
                }
            }
        }
    }
    return raw;
}

TEST(TimedGrabConnection, MadeASecondAheadAndCarriesTheClaimAtTheSecond) {
    Listener host;
    endpoints::set("game_ams_host", "127.0.0.1:" + std::to_string(host.port()));
    // The clock starts two seconds before the grab second, 20:00:05, that is typed into the edit
    // boxes below.
    auto clock = std::make_shared<RecordingClock>(LocalTime{2016, 7, 15, 20, 0, 3, 0});
    auto ui = std::make_shared<testing::FakeUi>();
    auto state = std::make_shared<AppState>();
    state->set_csrf_token("12345");
    Context context{state, ui, clock};
    ui->set_edit_text(EditBox::hour, "20");
    ui->set_edit_text(EditBox::minute, "0");
    ui->set_edit_text(EditBox::second, "5");
    ui->set_edit_text(EditBox::threads, "1");
    ui->set_edit_text(EditBox::activity_id, "123");
    ui->set_edit_text(EditBox::flow_id, "456");
    Commands commands;
    plug_timed_grab(commands);
    commands.press(Command::timed_grab, context);

    const long long second = platform::local_ms({2016, 7, 15, 20, 0, 5, 0});
    // The first sleep aims one second before the grab second, and at that point no connection has
    // been made yet.
    EXPECT_EQ(clock->wait_for_sleeps(1), std::vector<long long>{second - 1000});
    EXPECT_EQ(host.accept_within(50), -1);  // not yet

    // Moving to :04 ends the first sleep. The waiter then connects and starts a second sleep aimed
    // at the grab second itself.
    clock->set({2016, 7, 15, 20, 0, 4, 0});
    EXPECT_EQ(clock->wait_for_sleeps(2), (std::vector<long long>{second - 1000, second}));
    const int connection = host.accept_within(10000);
    ASSERT_GE(connection, 0);
    // The connection is accepted but no bytes arrive before :05.
    EXPECT_FALSE(readable_within(connection, 50));  // a handshake, no request

    clock->set({2016, 7, 15, 20, 0, 5, 0});
    // The claim must arrive on the connection already accepted above, not on a new one.
    const std::string request = read_request(connection);
    EXPECT_EQ(
        request.rfind("POST /ams/ame/ame.php?ameVersion=0.3&sServiceType=cf&iActivityId=123&", 0),
        0u)
        << request;
    EXPECT_NE(request.find("&iFlowId=456&g_tk=12345&"), std::string::npos);
    // The msg and the sMsg of this answer become the two output lines checked below.
    const std::string answer =
        test::http_answer("HTTP/1.1 200 OK", {}, "{\"ret\":\"0\",\"msg\":\"ok\",\"sMsg\":\"got\"}");
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
    ASSERT_TRUE(wait_idle(20000));

    EXPECT_EQ(ui->outputs(),
              (std::vector<Text>{gbk("[抢领结果：]ok\r\n"), gbk("[抢领结果：]got\r\n")}));
    // A zero wait only polls, and by now any further connection would already be queued.
    EXPECT_EQ(host.accept_within(0), -1);  // the claim made no connection of its own
    // The endpoint table is global, so the host pointing at this listener's port is put back for
    // later tests.
    endpoints::reset_to_defaults();
}

}  // namespace
}  // namespace velkor
