/*
 * Holds what capturing a page needs around the drawing itself: the scripts that measure a page and
 * tell when it is ready, the loop that waits for it, the reader of the measurements, and the
 * errors. Waiting comes before measuring, because fonts and pictures that load late would move the
 * blocks. The measuring script's JSON comes back through read_layout, whose field tables must use
 * the script's own keys. The scripts run through a function the caller supplies, so the waiting
 * depends on no particular web engine.
 */
#include "platform/page_capturer.h"

#include <cmath>
#include <limits>
#include <thread>

#include "base/codecs.h"
#include "base/record.h"

namespace kavelu::records {

template<> struct RecordTraits<platform::Block> {
    using R = platform::Block;
    static constexpr std::string_view name = "Block";
    // A block without "lines" still reads, while a missing "top", "bottom" or "level" fails the
    // whole layout.
    static constexpr auto fields = std::make_tuple(required("top", &R::top), required("bottom", &R::bottom),
                                                   required("level", &R::level), defaulted("lines", &R::lines));
};

template<> struct RecordTraits<platform::Layout> {
    using R = platform::Layout;
    static constexpr std::string_view name = "Layout";
    static constexpr auto fields = std::make_tuple(required("width", &R::width), required("height", &R::height),
                                                   required("blocks", &R::blocks));
};

}

namespace kavelu::platform {

namespace {

// A tall block's lines: the boxes of its text (a box per line), of its table rows and
// of its pictures, in rows: a box that lies mostly inside the row above joins it; two
// rows that overlap a little meet in the middle of their overlap.
constexpr std::string_view LayoutScript =
    "(()=>{const a=document.querySelector('article')||document.body;const y=scrollY;const r=a.getBoundingClientRect();"
    "const g=document.createRange();"
    "const lines=e=>{const s=[];const w=n=>{for(const c of n.childNodes){if(c.nodeType===3){if(!/\\S/.test(c.data))continue;"
    "g.selectNodeContents(c);for(const q of g.getClientRects())if(q.height>0)s.push([q.top,q.bottom])}"
    "else if(c.nodeType===1){if(/^(TR|IMG|SVG|CANVAS|VIDEO|IFRAME|MATH)$/i.test(c.tagName)){const q=c.getBoundingClientRect();"
    "if(q.height>0)s.push([q.top,q.bottom])}else w(c)}}};w(e);s.sort((p,q)=>p[0]-q[0]);const o=[];"
    "for(const [t,b] of s){const l=o[o.length-1];if(l&&Math.min(b,l[1])-t>(b-t)/2)l[1]=Math.max(l[1],b);else o.push([t,b])}"
    "for(let i=1;i<o.length;++i)if(o[i][0]<o[i-1][1]){const m=(o[i][0]+o[i-1][1])/2;o[i-1][1]=m;o[i][0]=m}"
    "return o.flatMap(([t,b])=>[Math.max(0,Math.floor(t+y)),Math.max(0,Math.ceil(b+y))])};"
    "const blocks=Array.from(a.children).map(e=>{const b=e.getBoundingClientRect();const m=/^H([1-6])$/.exec(e.tagName);"
    "const top=Math.max(0,Math.floor(b.top+y)),bottom=Math.max(0,Math.ceil(b.bottom+y));"
    "return {top,bottom,level:m?+m[1]:0,lines:bottom-top>TALL?lines(e):[]}});"
    "return JSON.stringify({width:Math.ceil(r.right),height:Math.ceil(document.documentElement.scrollHeight),blocks})})()";

}

// Ignores its arguments; the inherited capture_pixels calls this too, so both ways of capturing
// give the same error.
Result<PageCapture> UnavailablePageCapturer::capture(const std::string&, std::uint32_t, float,
                                                     const std::optional<CaptureClip>&)
{
    return fail(pdf_desktop_error());
}

Error pdf_desktop_error()
{
    return localized_error("backend.pdfDesktop");
}

Error page_timed_out_error()
{
    return Error::localized(LocalizedMessage("backend.timedOut").message_with_str("subject", "PNG"));
}

Error png_too_tall_error()
{
    return localized_error("backend.pngTooTall");
}

Error page_process_ended_error(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.webProcessEnded").message_with_str("subject", subject));
}

Result<Layout> read_layout(std::string_view script_value)
{
    // The script returns a string it made with JSON.stringify, and the runner encodes that value
    // as JSON again. This first read only removes the outer quotes and escapes: "{\"width\":800}"
    // becomes {"width":800}, which the second read can take as an object.
    auto text = records::read_text<std::string>(script_value);
    if (!text)
        return fail(Error::io(text.error().text()));
    auto layout = records::read_text<Layout>(*text);
    if (!layout)
        return fail(Error::io(layout.error().text()));
    return std::move(*layout);
}

std::string_view layout_script()
{
    // Built once and kept for the whole run, so the returned view stays valid.
    static const std::string script = [] {
        std::string text(LayoutScript);
        // The script must hold the word TALL, and first at the threshold: only the first match is
        // replaced, and replace throws when there is none. With TallBlock at 100 the test becomes
        // bottom-top>100, so a block exactly 100 high reports no lines.
        text.replace(text.find("TALL"), 4, std::to_string(TallBlock));
        return text;
    }();
    return script;
}

std::string page_ready_script(std::uint32_t width)
{
    // A picture that failed to load also counts as complete, so a broken one does not hold the
    // page up until the time limit.
    return "(document.readyState==='complete'&&document.fonts.status==='loaded'"
           "&&Array.from(document.images).every(i=>i.complete))&&innerWidth==="
        + std::to_string(width);
}

Result<void> wait_for_page_ready(const ScriptRunner& run, const std::string& script,
                                 std::chrono::milliseconds limit, std::chrono::milliseconds interval)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // A runner error ends the wait at once; any other value than "true", even malformed text,
        // only means asking again.
        if (TRY(run(script)) == "true")
            return {};
        // Checked after the script has run, so even a zero limit asks once. A wait can outlast the
        // limit by about one interval and one run of the script.
        if (std::chrono::steady_clock::now() - start > limit)
            return fail(page_timed_out_error());
        std::this_thread::sleep_for(interval);
    }
}

std::uint32_t device_pixels(float css_pixels)
{
    float rounded = std::round(css_pixels);
    // Written as a negation so that NaN, for which every comparison is false, gives 0 too.
    if (!(rounded > 0))
        return 0;
    // As a float the constant becomes 4294967296, and the next float below it is 4294967040, which
    // fits. Without this test the cast of a larger value would be undefined.
    if (rounded >= 4294967295.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

}
