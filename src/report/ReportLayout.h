#pragma once

// What the document and the page painter agree on.
namespace ReportLayout {

// The foot of every page the document leaves free for the footer.
inline constexpr double FooterHeightMm = 9;
// The footer's program text, kept on the document.
inline constexpr char FooterProperty[] = "telvoReportFooter";

} // namespace ReportLayout
