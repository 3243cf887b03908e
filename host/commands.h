// The command runner's own commands that are more than one call: the program-group menu, the
// stock quote and the script update.
#pragma once

#include <string_view>

namespace quillora::host {

/// Address of the quote line when "Outlook"/"StockQuote" is not set; "*T" stands for the ticker.
inline constexpr std::string_view kDefaultStockQuote =
    "https://quotes.quillora.example/d/quotes.csv?s=*T&f=sl1d1t1c1ohgv&e=.csv";
/// Address of the full quote page when "General"/"StockReport" is not set.
inline constexpr std::string_view kDefaultStockReport =
    "https://quotes.quillora.example/quotes?symbols=*T&detailed=1y";
/// Address of the update script when "General"/"UpdateURL" is not set; its signature is this
/// address + ".minisig".
inline constexpr std::string_view kDefaultUpdateURL = "https://updates.quillora.example/update.qls";
/// Version of the last update script run when "General"/"LastUpdate" is not set.
inline constexpr std::string_view kDefaultLastUpdate = "1998010101";

// --- program_group.cpp --------------------------------------------------------------------
/// Offers every entry of the folder (no trailing separator) as a menu in the persona window and
/// opens, starts or runs the one picked; a sub-folder with entries becomes the next menu. Shows
/// nothing for a folder that is empty or missing.
void ProgramGroup(std::string_view folder);

// --- stock_quotes.cpp ---------------------------------------------------------------------
/// Tells the price and the day's change of a stock and offers the full quote page. argument is
/// "" (the stock is asked for and remembered in the running step) or the ticker, one blank and
/// the stock name; an argument without a blank does nothing. Without an answer from the quote
/// service the persona says that it needs an Internet connection.
void GetStockPrice(std::string_view argument);

// --- update.cpp ---------------------------------------------------------------------------
/// Fetches the update script and runs it when its version is newer than "General"/"LastUpdate"
/// and its minisign signature verifies against "General"/"UpdatePublicKey"; then records the
/// version and ends the script that asked. A script that is not run is not left on disk.
void GetUpdate();

}  // namespace quillora::host
