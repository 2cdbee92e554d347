#include "platform/linux/session/screen_lock.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace foveal::platform::linux_desktop {
namespace {

constexpr std::optional<bool> locked = true;
constexpr std::optional<bool> unlocked = false;
constexpr std::optional<bool> silent = std::nullopt;

// Text for failure messages only; the comparisons use the optionals, where silent and unlocked
// differ.
std::string shown(std::optional<bool> value) { return value ? (*value ? "locked" : "unlocked") : "no answer"; }

TEST(ScreenLock, AServiceThatDoesNotAnswerInTimeLocks) {
    struct Case {
        std::optional<bool> answer;
        bool timed_out;
        std::optional<bool> word;
    };
    // The timeout matters only when there is no answer: silent becomes locked with it and stays
    // silent without it.
    const Case cases[] = {
        {locked, false, locked},
        {unlocked, false, unlocked},
        // An error answer (or no service to ask) says nothing.
        {silent, false, silent},
        // A hang fails closed.
        {silent, true, locked},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lock_word(c.answer, c.timed_out), c.word)
            << "answer: " << shown(c.answer) << (c.timed_out ? ", timed out" : "");
}

TEST(ScreenLock, AFollowedServiceWhoseStateIsNotKnownInTimeLocks) {
    struct Case {
        const char* what;
        std::optional<bool> running;
        ServiceWord service;
        std::optional<bool> word;
    };
    // A service known not to run says nothing, even if it was last known locked. Otherwise a known
    // state is its word, and without one only an error gives silence; a pending question or none
    // at all reads as locked. An unknown owner is not taken for an absent service: with nothing
    // known, the word is locked.
    const Case cases[] = {
        {"not running", false, {}, silent},
        {"not running, last known locked", false, {locked, false, false}, silent},
        {"known locked", true, {locked, false, false}, locked},
        {"known unlocked", true, {unlocked, false, false}, unlocked},
        {"known before the owner was", std::nullopt, {unlocked, false, false}, unlocked},
        {"asked, no answer in time", true, {silent, true, false}, locked},
        {"asked, an error", true, {silent, false, true}, silent},
        {"not asked in time", true, {}, locked},
        {"nothing known at all", std::nullopt, {}, locked},
    };
    for (const auto& c : cases) EXPECT_EQ(c.service.word(c.running), c.word) << c.what;
}

TEST(ScreenLock, AnyActiveScreenSaverLocks) {
    struct Case {
        std::vector<std::optional<bool>> answers;
        std::optional<bool> verdict;
    };
    // One locked answer decides, wherever it stands: unlocked, unlocked, silent, locked gives
    // locked. Without one, a single unlocked is enough for unlocked, and silent is left for a list
    // that is empty or all silent.
    const Case cases[] = {
        {{}, silent},
        {{silent}, silent},
        {{silent, silent}, silent},
        {{unlocked}, unlocked},
        {{locked}, locked},
        // An inactive saver speaks for itself only, in whichever order.
        {{unlocked, locked}, locked},
        {{locked, unlocked}, locked},
        {{unlocked, unlocked, silent, locked}, locked},
        // One that did not answer does not make the others' word unknown.
        {{silent, unlocked}, unlocked},
        {{unlocked, silent}, unlocked},
    };
    for (const auto& c : cases) {
        std::string answers;
        for (const auto& answer : c.answers) answers += shown(answer) + ", ";
        EXPECT_EQ(any_screen_saver_active(c.answers), c.verdict) << "answers: " << answers;
    }
}

TEST(ScreenLock, EitherServiceSayingLockedLocks) {
    struct Case {
        std::optional<bool> login_session;
        std::optional<bool> screen_saver;
        std::optional<bool> verdict;
    };
    // All nine pairs of the three states, so a changed rule for either side shows up here.
    // Swapping the two services never changes the verdict.
    const Case cases[] = {
        {silent, silent, silent},       {locked, silent, locked},     {silent, locked, locked},
        {locked, unlocked, locked},     {unlocked, locked, locked},   {locked, locked, locked},
        {unlocked, unlocked, unlocked}, {unlocked, silent, unlocked}, {silent, unlocked, unlocked},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lock_verdict(c.login_session, c.screen_saver), c.verdict)
            << "login manager: " << shown(c.login_session) << ", screen saver: " << shown(c.screen_saver);
}

}  // namespace
}  // namespace foveal::platform::linux_desktop
