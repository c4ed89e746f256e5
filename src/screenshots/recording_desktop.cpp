/*
 * Stands in for a real desktop: operations note their arguments in a record and reply from preset
 * answers, without touching a screen, clipboard or shortcut system. The exception is `save_image`,
 * which writes a real file when a folder is set. Operations that need both the record and the
 * answers take the two locks one after the other, in separate scopes, so no lock order can
 * deadlock.
 */
#include "screenshots/recording_desktop.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace kavelu::screenshots {

std::string_view permission_name(Permission permission)
{
    return permission == Permission::Denied ? "Denied" : "Granted";
}

// Returns a copy made under the lock, so the caller can inspect it while other threads go on
// recording.
RecordingScreenshotDesktop::Record RecordingScreenshotDesktop::record() const
{
    std::lock_guard lock(m_record_lock);
    return m_record;
}

Permission RecordingScreenshotDesktop::permission()
{
    std::lock_guard lock(m_answers_lock);
    return m_answers.permission;
}

// Counts the call before reading the answers. Without a preset frame it still succeeds, with an
// empty frame list.
Result<CaptureResult> RecordingScreenshotDesktop::capture()
{
    {
        std::lock_guard lock(m_record_lock);
        ++m_record.captures;
    }
    std::lock_guard lock(m_answers_lock);
    CaptureResult result;
    if (m_answers.frame)
        result.frames.push_back(*m_answers.frame);
    result.windows = m_answers.windows;
    return result;
}

Result<void> RecordingScreenshotDesktop::prepare_overlays(const std::vector<Monitor>&, std::uint64_t generation)
{
    std::lock_guard lock(m_record_lock);
    m_record.prepared.push_back(generation);
    return {};
}

void RecordingScreenshotDesktop::reveal_overlay(std::uint64_t monitor)
{
    std::lock_guard lock(m_record_lock);
    m_record.revealed.push_back(monitor);
}

void RecordingScreenshotDesktop::hide_overlays(bool return_focus)
{
    std::lock_guard lock(m_record_lock);
    m_record.hidden.push_back(return_focus);
}

Result<void> RecordingScreenshotDesktop::copy_image(const std::string& png)
{
    std::lock_guard lock(m_record_lock);
    // Keeps the latest picture only, unlike `saved`, which grows with each call.
    m_record.copied = png;
    return {};
}

Result<std::optional<std::string>> RecordingScreenshotDesktop::save_image(const std::string& png, const std::string& name)
{
    {
        std::lock_guard lock(m_record_lock);
        // Recorded before the outcome is known, so dismissed and failed saves appear here too.
        m_record.saved.push_back(png);
    }
    bool full;
    std::optional<std::string> folder;
    {
        // Copies the answers out so that the slow file work below runs without holding the lock.
        std::lock_guard lock(m_answers_lock);
        full = m_answers.full;
        folder = m_answers.save_folder;
    }
    if (full)
        return fail(Error::io("No space left on device"));
    if (!folder)
        return std::optional<std::string>();
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return fail(Error::io(error.message()));
    std::string path = (std::filesystem::path(*folder) / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream buffers its output, so a write error may surface only at the flush. EIO stands in
    // when errno is zero.
    if (!out || !out.write(png.data(), static_cast<std::streamsize>(png.size())) || !out.flush())
        return fail(Error::io_from_errno(errno ? errno : EIO));
    return std::optional<std::string>(path);
}

void RecordingScreenshotDesktop::notify_window(const std::string& label)
{
    std::lock_guard lock(m_record_lock);
    m_record.notified.push_back(label);
}

Result<void> RecordingScreenshotDesktop::register_shortcut(const std::string& accelerator)
{
    {
        std::lock_guard lock(m_answers_lock);
        // A taken accelerator returns here and is not added to `registered`.
        if (std::ranges::find(m_answers.taken, accelerator) != m_answers.taken.end())
            return fail(Error::invalid(accelerator + " is taken"));
    }
    std::lock_guard lock(m_record_lock);
    m_record.registered.push_back(accelerator);
    return {};
}

void RecordingScreenshotDesktop::unregister_shortcut(const std::string& accelerator)
{
    std::lock_guard lock(m_record_lock);
    // Removes every equal entry, so `registered` lists what is held now, not a history of calls.
    std::erase(m_record.registered, accelerator);
}

bool RecordingScreenshotDesktop::has_window(const std::string& label)
{
    std::lock_guard lock(m_answers_lock);
    return std::ranges::find(m_answers.closed, label) == m_answers.closed.end();
}

}
