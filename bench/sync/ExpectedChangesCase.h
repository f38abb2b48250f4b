#pragma once

// The change handler's CPU time per report of the engine's own changes: as many expectations
// as reports are recorded (ExpectedLocalChanges::expectPlaced, with the stamps of the placed
// files), then each report is taken with the stamp the path shows (takeAdded). Next to it, in
// the same run, a plain QHash of the same paths looked up once per report. Goal: under 5 µs a
// report, no more than a hash lookup costs. False when a report of the engine's own was not
// taken as such.
bool runExpectedChangesCase(int reports);
