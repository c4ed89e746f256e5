/*
 * Gathers the equal, removed and inserted ranges a comparison reports into an edit script.
 * Removals and insertions collect in one pending change, which the next non-empty equal run or
 * finish() writes out. Ranges must therefore arrive in sequence order, with finish() last.
 */
#include "diff/myers.h"

namespace kavelu::diff::detail {

void ScriptBuilder::equal(std::size_t old_index, std::size_t new_index, std::size_t length)
{
    // An empty run must not flush, or it would split the change around it in two.
    if (length == 0)
        return;
    flush_change();
    if (!m_script.empty()) {
        auto& last = m_script.back();
        // Runs that touch on both sides become one: (0, 0, 2) then (2, 2, 3) leaves a single run
        // of 5.
        if (last.kind == OperationKind::Equal && last.old_index + last.old_length == old_index
            && last.new_index + last.new_length == new_index) {
            last.old_length += length;
            last.new_length += length;
            return;
        }
    }
    m_script.push_back({ OperationKind::Equal, old_index, length, new_index, length });
}

void ScriptBuilder::remove(std::size_t old_index, std::size_t length)
{
    if (length == 0)
        return;
    if (!m_pending) {
        m_pending = true;
        m_old_start = old_index;
        m_old_length = 0;
        m_new_length = 0;
        // A change that only removes still needs a place in the new sequence: the end of the last
        // step written.
        m_new_start = m_script.empty() ? 0 : m_script.back().new_index + m_script.back().new_length;
    }
    if (m_old_length == 0)
        m_old_start = old_index;
    m_old_length += length;
}

void ScriptBuilder::insert(std::size_t new_index, std::size_t length)
{
    if (length == 0)
        return;
    if (!m_pending) {
        m_pending = true;
        m_new_start = new_index;
        m_new_length = 0;
        m_old_length = 0;
        m_old_start = m_script.empty() ? 0 : m_script.back().old_index + m_script.back().old_length;
    }
    if (m_new_length == 0)
        m_new_start = new_index;
    m_new_length += length;
}

void ScriptBuilder::flush_change()
{
    if (!m_pending)
        return;
    m_pending = false;
    OperationKind kind = OperationKind::Replace;
    if (m_new_length == 0)
        kind = OperationKind::Delete;
    else if (m_old_length == 0)
        kind = OperationKind::Insert;
    m_script.push_back({ kind, m_old_start, m_old_length, m_new_start, m_new_length });
}

std::vector<Operation> ScriptBuilder::finish()
{
    // A change at the very end has no equal run after it to write it out.
    flush_change();
    return std::move(m_script);
}

}
