ALTER TABLE timer_sessions RENAME TO focus_sessions_legacy;

CREATE TABLE focus_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    mode TEXT NOT NULL CHECK (mode IN ('focus', 'short_break', 'long_break')),
    status TEXT NOT NULL CHECK (status IN ('ready', 'running', 'paused', 'completed', 'cancelled')),
    duration_seconds INTEGER NOT NULL CHECK (duration_seconds > 0),
    remaining_seconds INTEGER NOT NULL CHECK (remaining_seconds >= 0),
    deadline_epoch_ms INTEGER,
    cycle_number INTEGER NOT NULL DEFAULT 0 CHECK (cycle_number >= 0),
    started_at TEXT,
    paused_at TEXT,
    ended_at TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    CHECK (
        (status = 'running' AND deadline_epoch_ms IS NOT NULL)
        OR (status <> 'running' AND deadline_epoch_ms IS NULL)
    )
);

INSERT INTO focus_sessions (
    id, title, mode, status, duration_seconds, remaining_seconds, deadline_epoch_ms,
    cycle_number, started_at, paused_at, ended_at, created_at, updated_at
)
SELECT
    id,
    title,
    CASE WHEN mode = 'timer' THEN 'focus' ELSE mode END,
    status,
    duration_seconds,
    remaining_seconds,
    deadline_epoch_ms,
    cycle_number,
    started_at,
    paused_at,
    ended_at,
    created_at,
    updated_at
FROM focus_sessions_legacy;

DROP TABLE focus_sessions_legacy;

CREATE INDEX idx_focus_created_at ON focus_sessions (created_at DESC);

CREATE INDEX idx_focus_status_deadline ON focus_sessions (status, deadline_epoch_ms);

CREATE UNIQUE INDEX idx_focus_single_active ON focus_sessions ((1))
WHERE status IN ('running', 'paused');
