/*
 * Builds one fixed table of the English texts of the framework's device selector, file chooser and
 * text-box menu, each paired with a Japanese text, and turns it into the framework's current
 * translation set. table() holds the data, asTranslationFile() writes it out as translation-file
 * text, and install() hands that text to juce::LocalisedStrings. The table is built only on the
 * first call to table(); every later call, including the one inside asTranslationFile(), gets the
 * same vector.
 */
#include "ui/FrameworkTexts.h"

namespace frameworktexts
{
    const std::vector<Translation>& table()
    {
        // A function-local static, so it is built once, on the first call, and C++ makes that
        // first build thread-safe. Each original must match the framework's English text character
        // for character; a text that differs is simply not found and the dialog shows its English.
        static const std::vector<Translation> translations {
            // The audio/MIDI device selector.
            { "Audio device type:",                  "オーディオ方式:" },
            { "Output:",                             "出力:" },
            { "Input:",                              "入力:" },
            { "Device:",                             "デバイス:" },
            { "Test",                                "テスト" },
            { "Plays a test tone",                   "テスト音を鳴らす" },
            { "Sample rate:",                        "サンプルレート:" },
            { "Audio buffer size:",                  "バッファサイズ:" },
            { "Active output channels:",             "使う出力チャンネル:" },
            { "Active input channels:",              "使う入力チャンネル:" },
            { "(no audio output channels found)",    "（出力チャンネルがありません）" },
            { "(no audio input channels found)",     "（入力チャンネルがありません）" },
            { "Active MIDI inputs:",                 "使う MIDI 入力:" },
            { "No MIDI inputs available",            "MIDI 入力がありません" },
            { "MIDI Output:",                        "MIDI 出力:" },
            { "Control Panel",                       "コントロールパネル" },
            { "Opens the device's own control panel", "デバイス自身のコントロールパネルを開く" },
            { "Reset Device",                        "デバイスをリセット" },
            { "Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel",
              "オーディオインターフェースを開き直す（コントロールパネルで設定を変えた後に必要なことがあります）" },
            { "none",                                "なし" },
            { "Show advanced settings...",           "詳細設定を表示…" },
            { "Error when trying to open audio device!", "オーディオデバイスを開けませんでした" },
            { "Bluetooth MIDI",                      "Bluetooth MIDI" },
            { "Scan for bluetooth MIDI devices",     "Bluetooth MIDI デバイスを探す" },

            // The file chooser and its folder dialogs.
            { "file:",                               "名前:" },   // the chooser gives its label 50 px
            { "Choose",                              "選択" },
            { "Save",                                "保存" },
            { "Open",                                "開く" },
            { "Cancel",                              "キャンセル" },
            { "New Folder",                          "新しいフォルダ" },
            { "Go up to parent directory",           "ひとつ上のフォルダへ" },
            { "Hard Drive",                          "ドライブ" },
            { "CD/DVD drive",                        "CD/DVD ドライブ" },
            { "Documents",                           "ドキュメント" },
            { "Music",                               "ミュージック" },
            { "Pictures",                            "ピクチャ" },
            { "Desktop",                             "デスクトップ" },
            { "Home folder",                         "ホームフォルダ" },
            { "File already exists",                 "ファイルがすでにあります" },
            // FLNM is where the framework puts the file's name.
            { "There's already a file called: FLNM", "同じ名前のファイルがあります: FLNM" },
            { "Are you sure you want to overwrite it?", "上書きしますか？" },
            { "Overwrite",                           "上書きする" },
            { "Please enter the name for the folder", "新しいフォルダの名前を入力してください" },
            { "Create Folder",                       "フォルダを作る" },
            { "Couldn't create the folder!",         "フォルダを作れませんでした" },

            // A text box's context menu (the chooser's file name, every entry).
            { "Cut",                                 "切り取り" },
            { "Copy",                                "コピー" },
            { "Paste",                               "貼り付け" },
            { "Delete",                              "削除" },
            { "Select All",                          "すべて選択" },
            { "Undo",                                "元に戻す" },
            { "Redo",                                "やり直し" },
        };
        // A reference to the static, valid until the program ends; callers must not expect a copy.
        return translations;
    }

    // The output is two header lines followed by one line per entry, for example "Save" = "保存".
    // The entries are written in table order, and that order does not matter to the lookup.
    juce::String asTranslationFile()
    {
        // Neither side of the table holds a quote or a backslash, so the texts
        // go between quotes as they are.
        juce::String text ("language: Japanese\ncountries: jp\n");
        // Both sides are read with fromUTF8 because the literals are UTF-8 bytes; juce::String's
        // plain const char* constructor expects ASCII and would not keep the Japanese.
        for (const auto& t : table())
            text << "\"" << juce::String::fromUTF8 (t.original) << "\" = \"" << juce::String::fromUTF8 (t.japanese) << "\"\n";
        return text;
    }

    void install()
    {
        // setCurrentMappings takes ownership of the new object and drops any set installed before,
        // so calling install() again only replaces the mappings. The false makes the lookup
        // case-sensitive, so "Open" and "open" count as different keys.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (asTranslationFile(), false));
    }
}
