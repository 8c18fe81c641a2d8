// rescan_reference: the gridding run done the plain way, one full pass over the point data
// file for every visited cell.
//
// The sweep steps from cell to cell and, for each cell it visits, rewinds the point data file
// (unit 11), reads every record, applies the tests of a cell to it, closes the cell and writes
// it when accepted.  It shares with file8b only the reading of the parameters, the opening of
// the result files and the writing of an accepted cell, so that comparing the two runs'
// result files checks the one-pass layout and aggregation of file8b against this one.
#ifndef FILE8B_TESTS_RESCAN_REFERENCE_HPP_
#define FILE8B_TESTS_RESCAN_REFERENCE_HPP_

namespace rescan {

// The whole run in the current folder: reads "input1.txt", writes "massbaln" and "massbal",
// and ends the program as file8b does (status 0, or 2 after a failure).
[[noreturn]] void file8b_rescan();

}  // namespace rescan

#endif  // FILE8B_TESTS_RESCAN_REFERENCE_HPP_
