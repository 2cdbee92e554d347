// Which of a process's accessible frames is the window the display server
// has in front. The server's window is the truth (its title and id are what
// the user sees); the frame only says where that window's text lies.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace foveal::platform::linux_desktop {

// What one frame of the process says of itself; defunct frames are left out.
struct FrameFacts {
    bool active = false;
    bool showing = false;
    std::optional<std::string> name;
};

// The frame that is the server's window titled `title` (nothing when the
// server gives no title): the one named as that window, the active one of
// several so named; else, when no frame carries the title, the process's one
// active frame, since some toolkits name their frames otherwise (KDE's give
// "notes.txt " for the window "notes.txt — KWrite", or ""). Nothing when no
// frame qualifies or several do: then no frame's text is the window's.
//
// A frame named as the window counts even while another one still says
// ACTIVE: a toolkit reports a switch between its own windows a little after
// the server does.
std::optional<std::size_t> frame_of_window(std::span<const FrameFacts> frames, const std::optional<std::string>& title);

// On Wayland, of a process's top-level frames, the one that is the window
// the compositor names, titled `title`: the one named so (the active one of
// several so named); else the one whose name is the longest that begins the
// title (KDE's "notes.txt " for "notes.txt — KWrite"), when no other is as
// long; else the process's only frame (of all, hidden ones too). Nothing
// otherwise, not even the one
// active frame: between two windows of one process the toolkit reports a
// switch after the compositor does, and the active frame's text would be
// the other window's.
std::optional<std::size_t> frame_of_compositor_window(std::span<const FrameFacts> frames, const std::string& title);

// The same among some of them only (those events named): the frame named
// as the window alone, since another frame may be named so.
std::optional<std::size_t> frame_named(std::span<const FrameFacts> frames, const std::string& title);

}  // namespace foveal::platform::linux_desktop
