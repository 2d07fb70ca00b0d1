// The point file read in segments of about a megabyte, cut at white space,
// which the threads of a pool load and scan at the same time while the
// calling thread takes their results in file order. Records are the numbers
// taken three at a time in file order, whatever the segments, so every pass
// gives what a plain front-to-back reading gives; a pass keeps the numbers
// of a record that straddles two segments in its in-order merge.
#pragma once

#include "points/scan_dispatch.h"
#include "points/segment_cut.h"
#include "points/segment_errors.h"
#include "points/segment_runner.h"
#include "points/text_points.h"
