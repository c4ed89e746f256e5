/*
 * Builds a dated folder for checking by hand how an article survives a paste.
 * handle_publish_test_kit writes the built-in fixture and a drawn picture, loads the fixture back
 * from that folder, and renders it once for each ready HTML or Markdown preset. The names it
 * writes collect in TestKit::files, and the presets it rendered feed the checklist, so the
 * checklist comes last. The first failing step ends the run with its error.
 */
#include "publish/test_kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "assets/png_writer.h"
#include "base/utf8.h"
#include "documents/document.h"
#include "filesystem/file_writer.h"
#include "filesystem/folders.h"
#include "filesystem/page_paths.h"
#include "publish/render.h"
#include "text/builtin_data.h"

namespace kavelu::publish {

namespace {

constexpr std::string_view KitFolderPrefix = "kavelu-paste-test-";
// The stroke coordinates and radius in test_kit_picture are literals for a 128-pixel side, so a
// new size needs them redrawn.
constexpr std::uint32_t KitPictureSize = 128;

// Each entry becomes the first cell of a Markdown table row, so an ASCII "|" inside one would
// split the row; the slashes here are full-width. The count must follow the list: too small fails
// to compile, too large adds blank rows.
constexpr std::array<std::string_view, 20> ChecklistElements {
    "標題 H1–H3",
    "標題 H4–H6",
    "巢狀清單（無序、有序）",
    "待辦清單",
    "表格與欄位對齊",
    "程式碼區塊（語言、120 字元長行）",
    "行內程式碼",
    "行內公式",
    "區塊公式",
    "註腳",
    "提示框（NOTE）",
    "日文標音（ruby）",
    "本機圖片",
    "網路圖片",
    "外部連結",
    "公眾號連結（mp.weixin.qq.com）",
    "引用",
    "分隔線",
    "粗體／斜體／刪除線／螢光",
    "中英混排（空格、標點）",
};

std::string_view strategy_words(ImageStrategy strategy)
{
    // There is no default case: a strategy without a case of its own falls through to the
    // keep-address wording.
    switch (strategy) {
    case ImageStrategy::Embed: return "內嵌";
    case ImageStrategy::Steps: return "逐張貼圖";
    case ImageStrategy::KeepUrl: break;
    }
    return "保留網址";
}

void append_checklist_section(std::string& out, std::string_view name, std::string_view guidance)
{
    out += "\n## ";
    out += name;
    out += "\n\n";
    out += guidance;
    // The blank line before the table ends the guidance paragraph. Header, delimiter and element
    // rows all have five cells.
    out += "\n\n| 元素 | 保留 | 走樣 | 遺失 | 備註 |\n|---|:-:|:-:|:-:|---|\n";
    for (auto element : ChecklistElements) {
        out += "| ";
        out += element;
        out += " |  |  |  |  |\n";
    }
    out += "\n圖片的情況（內嵌是否進來、逐張貼圖是否順利、網路圖片是否被轉存）：\n\n";
}

std::string guidance_for(const Preset& preset)
{
    // These names must match what handle_publish_test_kit writes: an HTML preset leaves two files,
    // a Markdown one only the ".txt".
    std::string files = preset.output == PresetOutput::Html
                            ? "`" + preset.id + ".html`、`" + preset.id + ".txt`"
                            : "`" + preset.id + ".txt`（只有純文字，貼上時以 Markdown 文字傳送）";
    return "在「複製給…」選「" + std::string(paste_target_names(preset.id)) + "」，圖片預設「" +
           std::string(strategy_words(preset.image_default)) + "」。剪貼簿內容：" + files + "。";
}

// The distance from a point to the segment between a and b.
double kit_distance_to_segment(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    // t is the projection onto the segment, clamped so that points past an end measure to that
    // end. The ends must differ, or the division is by zero. For (50, 64) and the stem from (44,
    // 32) to (44, 96), t is 0.5 and the distance 6.
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// How much of the pixel centred at (x, y) a shape covers, given the distance from its
// edge (negative inside): one pixel of soft edge.
double kit_coverage(double signed_distance) { return std::clamp(0.5 - signed_distance, 0.0, 1.0); }

std::string kit_folder_name()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    return std::string(KitFolderPrefix) + day;
}

Result<void> write_kit_file(const std::string& folder, std::string_view name, std::string_view bytes,
                            std::vector<std::string>& files)
{
    // The name is recorded only once the write has succeeded, so the list never names a file that
    // failed.
    TRY(filesystem::write_file_atomically(folder, name, bytes));
    files.emplace_back(name);
    return {};
}

}

std::string_view test_kit_fixture()
{
    auto fixture = builtin_data("publish-test-kit/matrix.md");
    return fixture ? *fixture : std::string_view {};
}

Result<std::string> test_kit_picture()
{
    // A rounded violet square with a white "K".
    constexpr double Size = KitPictureSize, Radius = 26, Stroke = 7.5;
    std::string rgba(KitPictureSize * KitPictureSize * 4, '\0');
    for (std::uint32_t row = 0; row < KitPictureSize; ++row) {
        for (std::uint32_t column = 0; column < KitPictureSize; ++column) {
            // Sampling is at pixel centres, hence the half.
            double x = column + 0.5, y = row + 0.5;
            // The nearest point of the inner rectangle: distances from it give straight sides and
            // round corners with one formula.
            double cx = std::clamp(x, Radius, Size - Radius), cy = std::clamp(y, Radius, Size - Radius);
            // The extra 0.5 puts the soft edge wholly inside the square. Midway down the right
            // side, x = 127.5 is 25.5 from cx = 102, so coverage is 0.5 and alpha 128; one pixel
            // further in it is already 255.
            double square = kit_coverage(std::hypot(x - cx, y - cy) - Radius + 0.5);
            double stem = kit_distance_to_segment(x, y, 44, 32, 44, 96);
            double upper = kit_distance_to_segment(x, y, 48, 68, 86, 32);
            double lower = kit_distance_to_segment(x, y, 58, 58, 88, 96);
            // The smallest distance joins the three strokes into one shape, each 15 pixels thick
            // with round ends.
            double mark = kit_coverage(std::min({ stem, upper, lower }) - Stroke);
            double shade = y / Size;
            double red = (124 - 44 * shade) * (1 - mark) + 255 * mark;
            double green = (92 - 45 * shade) * (1 - mark) + 255 * mark;
            double blue = (255 - 64 * shade) * (1 - mark) + 255 * mark;
            std::size_t at = (std::size_t(row) * KitPictureSize + column) * 4;
            rgba[at] = static_cast<char>(std::lround(red));
            rgba[at + 1] = static_cast<char>(std::lround(green));
            rgba[at + 2] = static_cast<char>(std::lround(blue));
            rgba[at + 3] = static_cast<char>(std::lround(255 * square));
        }
    }
    return assets::encode_rgba_png(KitPictureSize, KitPictureSize, rgba, assets::RowFilter::Adaptive);
}

std::string write_test_kit_checklist(const std::vector<const Preset*>& rendered)
{
    std::string out =
        "# Kavelu 貼上測試清單\n\n"
        "用 Kavelu 打開這個資料夾裡的 `matrix.md`，按 ⌘⇧E（Windows：Ctrl+Shift+E）開啟「複製給…」，選擇目的地後按「複製」，"
        "到目的地貼上（⌘V／Ctrl+V）。圖片若是「逐張貼圖」，再按視窗底部的編號按鈕，把每張圖貼到對應的【圖 n】位置。\n\n"
        "每個目的地填一張表：在「保留」「走樣」「遺失」其中一欄打 ✓，有需要再寫備註。`<目的地>.html` 與 `<目的地>.txt` "
        "是 Kavelu 這次放進剪貼簿的內容，回報問題時一併附上。\n\n"
        "日文標音只在日文文件中轉換；這份文件以中文排版，標音那列看「漢字《かんじ》」貼上後的樣子即可。\n";
    for (const Preset* preset : rendered)
        append_checklist_section(out, paste_target_names(preset->id), guidance_for(*preset));
    constexpr std::string_view GoogleDocsPaste = "在「複製給…」選「Google Docs」，圖片「內嵌」；若圖片沒有進來，改用「逐張貼圖」再試一次並註明。";
    for (std::string_view editor : { std::string_view("飛書文件"), std::string_view("釘釘文檔") })
        append_checklist_section(out, editor, GoogleDocsPaste);
    return out;
}

nlohmann::json write_test_kit(const TestKit& kit)
{
    return { { "folder", kit.folder }, { "files", kit.files } };
}

Result<TestKit> handle_publish_test_kit(Engine& engine, const records::PublishOptions& options,
                                        const std::string& folder)
{
    std::string picked = TRY(filesystem::resolve_existing_path(folder));
    struct stat status;
    // lstat reports a link itself, not its target, so a link to a folder is refused here too.
    if (::lstat(picked.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return fail(filesystem::path_missing_error(picked));

    TestKit kit;
    // The root already ends in a slash. The returned path is used from here on, because a taken
    // name gets a number appended.
    std::string made = TRY(filesystem::handle_create_directory(picked + (picked == "/" ? "" : "/") + kit_folder_name()));
    // The folder goes into JSON, which must be UTF-8; file operations keep using the raw path.
    kit.folder = text::utf8_lossy(made);
    TRY(write_kit_file(made, "matrix.md", test_kit_fixture(), kit.files));
    TRY(write_kit_file(made, "matrix.png", TRY(test_kit_picture()), kit.files));

    auto document = TRY(filesystem::load_document(made + "/matrix.md"));
    std::vector<const Preset*> rendered;
    for (const auto& preset : builtin_presets()) {
        if (!preset.ready || (preset.output != PresetOutput::Html && preset.output != PresetOutput::Markdown))
            continue;
        auto rendering = TRY(render_publish_article(engine, document, options, preset));
        if (preset.output == PresetOutput::Html)
            TRY(write_kit_file(made, preset.id + ".html", "<meta charset=\"utf-8\">" + rendering.fragment, kit.files));
        TRY(write_kit_file(made, preset.id + ".txt", rendering.published.text, kit.files));
        // The pointer is read after the loop, so the presets must outlive it and the loop variable
        // must stay a reference.
        rendered.push_back(&preset);
    }
    TRY(write_kit_file(made, "CHECKLIST.md", write_test_kit_checklist(rendered), kit.files));
    return kit;
}

}
