// The interface text table: English and Japanese per id, and the language switches.
#include "app/ui_text.h"

#include <array>
#include <cstdlib>

namespace rv {
namespace {

// Holds the interface strings in English and Japanese and works out which language applies. A
// string is found by using its id as the index into one constant table, so the order of the
// entries is the contract with the callers, and inserting or removing one shifts every id after
// it. Separately, a language flag and a yes or no about the system locale become a pair of
// switches; that answer comes from environment variables, read through a lookup function that the
// caller can replace. Nothing here changes after start-up, and no call depends on an earlier one.
struct UiTextEntry {
    // An id without an initialiser at the end of the table would leave both pointers null, so
    // unused ids carry empty strings instead.
    const char* english;
    const char* japanese;
};

// Ids 9 and 14 are not used; 36 is empty in both languages; 18 and 20 are the same text.
// clang-format off
const std::array<UiTextEntry, kUiTextCount> kUiTexts = {{
    {"Create New Project (&N)",  // 0
     "新規プロジェクトの作成 (&N)"},
    {"Load Existing Project (&L)",  // 1
     "既存プロジェクトをロード (&L)"},
    {"In Simulation Mode (&S)",  // 2
     "シミュレーション・モードでロード (&S)"},
    {"In Analysis Mode (&A)",  // 3
     "分析モードでロード (&A)"},
    {"Exit (&X)",  // 4
     "プログラムの終了 (&X)"},
    {"File (&F)",  // 5
     "ファイル (&F)"},
    {"Parameters (&P)",  // 6
     "入力パラメータ (&P)"},
    {"User Interface (&I)",  // 7
     "ツール操作方法 (&I)"},
    {"Examples (&E)",  // 8
     "シミュレーション例 (&E)"},
    {"", ""},  // 9: not used
    {"Updates (&U)",  // 10
     "更新情報 (&U)"},
    {"Help (&H)",  // 11
     "ヘルプ (&H)"},
    {"Select One of Input Files (eg. param.txt) in the Existing Project.",  // 12
     "既存のプロジェクトから、入力ファイルの1つ（例：param.txt）を開いてください。"},
    {"Enter a New Project Name and Click Save.",  // 13
     "新規プロジェクト名を入力し保存をクリックしてください。"},
    {"", ""},  // 14: not used
    {"Create a new project",  // 15
     "新規プロジェクトの作成"},
    {"In the Explorer window, enter the new project name and save.",  // 16
     "保存場所を決定後、プロジェクト名を入力し、保存をクリックすると、空プロジェクトが作成されます。"},
    {"Load existing project (Simulation mode)",  // 17
     "既存プロジェクトのロード（シミュレーション・モード）"},
    {"Locate the existing project by opening one of the input files (eg. param.txt).",  // 18
     "既存プロジェクトの入力ファイルの1つ（例：param.txt）を開くと、既存プロジェクトがロードされます。"},
    {"Load in Analysis mode",  // 19
     "分析モードでロード"},
    {"Locate the existing project by opening one of the input files (eg. param.txt).",  // 20
     "既存プロジェクトの入力ファイルの1つ（例：param.txt）を開くと、既存プロジェクトがロードされます。"},
    {"Proceed without choosing a project (Enter or right arrow button)",  // 21
     "何も選択せず次へ進む（またはEnterや右矢印ボタン）"},
    {"Previous project (below) will be loaded in a simulation mode",  // 22
     "履歴から前回プロジェクト（下記ファイル場所）がシミュレーション・モードでロードされます。"},
    {"File operations",  // 23
     "ファイル操作の説明"},
    {"Project name",  // 24
     "プロジェクト名"},
    {"[New project",  // 25
     "【新規プロジェクト"},
    {"[Existing project",  // 26
     "【既存のプロジェクト"},
    {"Execution mode",  // 27
     "実行モード"},
    {"Path to the project",  // 28
     "プロジェクトの場所"},
    {"Directory of source input files to be copied",  // 29
     "入力ファイルのコピー元ディレクトリ"},
    {"/Simulation mode]",  // 30
     "／シミュレーション・モード】"},
    {"/Analysis mode]",  // 31
     "／分析モード】"},
    {"Proceed to next. The input files will be loaded.",  // 32
     "以上でよろしければ、次へ進んでください。入力ファイルが順番にロードされます。"},
    {"Project files will be created, and the input files will be copied and then loaded.",  // 33
     "以上でよろしければ、次へ進んでください。プロジェクト・フォルダが生成され、コピーされた入力ファイルが順番にロードされます。"},
    {"Enter/Arrow button : Proceed",  // 34
     "ENTERキー／矢印ボタン：次へ進む"},
    {"ESC/'x' button: Cancel",  // 35
     "ESCキー／xボタン：始めに戻る"},
    {"",  // 36
     ""},
    {"Use the Explorer (click here) to open, or",  // 37
     "流用する入力ファイルの一つ（例：param.txt）を"},
    {"Drop",  // 38
     "ここにドロップする"},
    {"one of the input files (eg. param.txt) you want to divert.",  // 39
     "または、エクスプローラーから開いてください（画面クリック）"},
    {"All input files in the same directory as this input file will be copied to the new project,",  // 40
     "このファイルと同じ階層にある全ての入力ファイルが新規プロジェクトへコピーされます"},
    {"To create new input files from scratch, please just proceed.",  // 41
     "入力ファイルを新規に作成する場合、何もせずに次へ進んでください。"},
    {"Choose one of the input files (eg. param.txt) from the source project.",  // 42
     "コピーする入力ファイルの1つ（例：param.txt）を選択してください。"},
    {"Do you want to terminate the simulation? Press OK to terminate. Press CANCEL to continue the simulation.",  // 43
     "シミュレーションを終了しますか？終了する場合は OK を押してください。終了を取りやめる場合は CANCEL を押してください。"},
    {"Enter a min color scale value.",  // 44
     "カラースケールの最小値を入力してください。"},
    {"Enter a max color scale value.",  // 45
     "カラースケールの最大値を入力してください。"},
    {"Input files do not exist. Please check the path or create a new project.",  // 46
     "入力ファイルが存在ません。パスを確認するか、新しいプロジェクトを作成してください。"},
    {"Do you want to remove this parameter from the list?",  // 47
     "このパラメータを削除してもよろしいですか？削除後、シミュレーションにて本パラメータが有効な場合、既定値が考慮されます。"},
    {"Enter a parameter name you want to add below.",  // 48
     "追加したいパラメータ名を入力して下さい。"},
    {"Editing param.txt...",  // 49
     "パラメータリスト (param.txt) の編集中・・・。"},
    {"Loading and processing %s. DRAG for 3D view. Press ENTER to proceed, ESC to cancel.",  // 50
     "境界条件画像ファイル %s の読み込み中。3次元配置方向の表示はマウスドラッグ。ENTER（右矢印ボタン）で次へ進む。ESC（戻るボタン）でキャンセル。"},
    {"Constructed 3D domain. Press ENTER to start the simulation, ESC to cancel.",  // 51
     "構築された3次元境界条件の表示。ENTER（右矢印ボタン）でシミュレーションの開始、ESC（戻るボタン）でキャンセル。"},
    {"Constructed 2D domain. Press ENTER to start the simulation, ESC to cancel.",  // 52
     "構築された2次元境界条件の表示。ENTER（右矢印ボタン）でシミュレーションの開始、ESC（戻るボタン）でキャンセル。"},
    {"BC construction order can be modified by drag&drop. BC is constructed and overwritten (if redundant) from top to bottom colors in the list.",  // 53
     "ドラッグ＆ドロップで境界条件構築の順序を変更できます。境界条件は、リストの上から下の色順で、（冗長の場合は）上書き構築されます。"},
    {"List of existing BMP images",  // 54
     "境界条件BMP画像リスト"},
    {"Add BMP images",  // 55
     "BMP画像を追加"},
    {"will be removed. This operation cannot be undone.",  // 56
     "を削除してもよろしいですか？削除の取り消しはできません。"},
}};
// clang-format on

}  // namespace

// The pointer refers to a string literal: it stays valid for the whole run and must not be freed.
// Placeholders come back unfilled, such as the %s in id 50.
const char* uiText(int id, int language) {
    // The array's index operator does not check its range, so a bad id such as -1 has to be caught
    // here; it yields an empty string, not null.
    if (id < 0 || id >= kUiTextCount) return "";
    const UiTextEntry& e = kUiTexts[id];
    // Only 0 selects English; 1, 2 or -1 all give Japanese.
    return language == 0 ? e.english : e.japanese;
}

// Flag 0 lets both switches follow the system, and 1 turns both off whatever the system says. Any
// other value, negative ones included, forces the first on and leaves the second to the system:
// flag 2 on a non-Japanese system gives {true, false}.
UiLanguage resolveLanguage(int langFlag, bool systemJapanese) {
    switch (langFlag) {
        case 0:
            return {systemJapanese, systemJapanese};
        case 1:
            return {false, false};
        default:
            return {true, systemJapanese};
    }
}

// The comparison is case-sensitive and looks at no more than three characters. "ja", "ja_JP.UTF-8"
// and "ja.UTF-8" match; "jav", "ja-JP" and an empty name do not.
bool localeIsJapanese(std::string_view locale) {
    // "ja" alone or followed by a territory, codeset or modifier.
    if (locale.substr(0, 2) != "ja") return false;
    // The length test must come first, because a two-character name has no element 2 to read.
    return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
}

// The first variable that is set and not empty decides alone, even when its answer is no: with
// LC_ALL=C and LANG=ja_JP.UTF-8 the result is false.
bool systemIsJapanese(const EnvLookup& env) {
    // This is the POSIX order of precedence for message locales, so reordering the names would
    // change which setting wins.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = env(name);
        // An empty value counts as unset, as in POSIX, and the search moves on to the next name.
        if (value != nullptr && *value != '\0') return localeIsJapanese(value);
    }
    return false;
}

// Reads the process environment afresh at each call, so a later change to the variables is seen.
// It must not run while another thread modifies the environment.
bool systemIsJapanese() {
    return systemIsJapanese([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace rv
