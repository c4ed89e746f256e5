#pragma once

#include <mutex>

#include "screenshots/desktop.h"

namespace kavelu::screenshots {

/// The in-memory desktop the engine starts with: it answers from the values its creator
/// sets and records every call. The answers and the record have a lock each, and no
/// operation holds both.
class RecordingScreenshotDesktop : public ScreenshotDesktop {
public:
    struct Answers {
        std::optional<MonitorFrame> frame;
        std::vector<CapturableWindow> windows;
        Permission permission { Permission::Granted };
        /// Accelerators held by another program.
        std::vector<std::string> taken;
        /// Where `save_image` writes; without it the dialog counts as dismissed.
        std::optional<std::string> save_folder;
        /// `save_image` fails as on a full disk.
        bool full { false };
        /// Labels of windows that count as closed; every other label exists.
        std::vector<std::string> closed;
    };
    struct Record {
        std::uint64_t captures { 0 };
        std::vector<std::uint64_t> prepared;
        std::vector<std::uint64_t> revealed;
        std::vector<bool> hidden;
        std::optional<std::string> copied;
        std::vector<std::string> saved;
        std::vector<std::string> notified;
        std::vector<std::string> registered;
    };

    /// Changes the answers (tests and tools only; no request does).
    template<typename F>
    void set(F&& change)
    {
        std::lock_guard lock(m_answers_lock);
        change(m_answers);
    }
    Record record() const;

    Permission permission() override;
    Result<CaptureResult> capture() override;
    Result<void> prepare_overlays(const std::vector<Monitor>& monitors, std::uint64_t generation) override;
    void reveal_overlay(std::uint64_t monitor) override;
    void hide_overlays(bool return_focus) override;
    Result<void> copy_image(const std::string& png) override;
    Result<std::optional<std::string>> save_image(const std::string& png, const std::string& name) override;
    void notify_window(const std::string& label) override;
    Result<void> register_shortcut(const std::string& accelerator) override;
    void unregister_shortcut(const std::string& accelerator) override;
    bool has_window(const std::string& label) override;

private:
    mutable std::mutex m_answers_lock;
    Answers m_answers;
    mutable std::mutex m_record_lock;
    Record m_record;
};

}
