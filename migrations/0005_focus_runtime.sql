DROP INDEX IF EXISTS idx_focus_created_at;

DROP INDEX IF EXISTS idx_focus_status_deadline;

DROP INDEX IF EXISTS idx_focus_single_active;

ALTER TABLE focus_sessions RENAME TO focus_sessions_legacy;

CREATE TABLE focus_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    duration_seconds INTEGER NOT NULL CHECK (duration_seconds BETWEEN 1 AND 86400),
    cycle_number INTEGER NOT NULL CHECK (cycle_number BETWEEN 1 AND 4),
    started_at TEXT NOT NULL,
    completed_at TEXT NOT NULL
);

INSERT INTO focus_sessions (id, title, duration_seconds, cycle_number, started_at, completed_at)
SELECT
    id,
    title,
    duration_seconds,
    CASE WHEN cycle_number BETWEEN 1 AND 4 THEN cycle_number ELSE 1 END,
    COALESCE(started_at, created_at),
    COALESCE(ended_at, updated_at, created_at)
FROM focus_sessions_legacy
WHERE mode = 'focus' AND status = 'completed';

DROP TABLE focus_sessions_legacy;

CREATE INDEX idx_focus_completed_at ON focus_sessions (completed_at DESC);

CREATE TABLE focus_runtime (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    title TEXT,
    mode TEXT NOT NULL CHECK (mode IN ('focus', 'short_break', 'long_break')),
    status TEXT NOT NULL CHECK (status IN ('running', 'paused', 'completed')),
    duration_seconds INTEGER NOT NULL CHECK (duration_seconds BETWEEN 1 AND 86400),
    remaining_seconds INTEGER NOT NULL CHECK (remaining_seconds BETWEEN 0 AND duration_seconds),
    deadline_epoch_ms INTEGER,
    last_heartbeat_epoch_ms INTEGER,
    cycle_number INTEGER NOT NULL,
    started_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    completed_at TEXT,
    completed_focus_id INTEGER,
    FOREIGN KEY (completed_focus_id) REFERENCES focus_sessions (id),
    CHECK (
        (mode = 'focus' AND cycle_number BETWEEN 1 AND 4)
        OR (mode IN ('short_break', 'long_break') AND cycle_number = 0 AND title IS NULL)
    ),
    CHECK (
        (status = 'running' AND remaining_seconds > 0
            AND deadline_epoch_ms IS NOT NULL AND last_heartbeat_epoch_ms IS NOT NULL
            AND completed_at IS NULL AND completed_focus_id IS NULL)
        OR (status = 'paused' AND remaining_seconds > 0
            AND deadline_epoch_ms IS NULL AND last_heartbeat_epoch_ms IS NULL
            AND completed_at IS NULL AND completed_focus_id IS NULL)
        OR (status = 'completed' AND remaining_seconds = 0
            AND deadline_epoch_ms IS NULL AND last_heartbeat_epoch_ms IS NULL
            AND completed_at IS NOT NULL)
    ),
    CHECK ((status = 'completed' AND mode = 'focus') = (completed_focus_id IS NOT NULL))
);
