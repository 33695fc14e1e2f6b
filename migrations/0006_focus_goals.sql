DROP INDEX IF EXISTS idx_focus_completed_at;

ALTER TABLE focus_runtime RENAME TO focus_runtime_legacy;

ALTER TABLE focus_sessions RENAME TO focus_sessions_legacy;

CREATE TABLE focus_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    duration_seconds INTEGER NOT NULL CHECK (duration_seconds BETWEEN 1 AND 86400),
    started_at TEXT NOT NULL,
    completed_at TEXT NOT NULL
);

INSERT INTO focus_sessions (id, title, duration_seconds, started_at, completed_at)
SELECT id, title, duration_seconds, started_at, completed_at
FROM focus_sessions_legacy;

CREATE INDEX idx_focus_completed_at ON focus_sessions (completed_at DESC);

CREATE TABLE focus_goal_runtime (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    title TEXT,
    target_focus_seconds INTEGER NOT NULL CHECK (target_focus_seconds BETWEEN 1 AND 86400),
    focused_seconds INTEGER NOT NULL DEFAULT 0 CHECK (focused_seconds >= 0),
    status TEXT NOT NULL CHECK (status IN ('active', 'completed')),
    started_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    completed_at TEXT,
    CHECK (
        (status = 'active' AND focused_seconds < target_focus_seconds AND completed_at IS NULL)
        OR (status = 'completed' AND focused_seconds >= target_focus_seconds
            AND completed_at IS NOT NULL)
    )
);

INSERT INTO focus_goal_runtime (
    singleton_id, title, target_focus_seconds, focused_seconds, status, started_at, completed_at
)
SELECT
    1,
    title,
    duration_seconds,
    CASE WHEN status = 'completed' THEN duration_seconds ELSE 0 END,
    CASE WHEN status = 'completed' THEN 'completed' ELSE 'active' END,
    started_at,
    completed_at
FROM focus_runtime_legacy
WHERE singleton_id = 1 AND mode = 'focus';

CREATE TABLE focus_runtime (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    goal_singleton_id INTEGER NOT NULL DEFAULT 1 CHECK (goal_singleton_id = 1),
    mode TEXT NOT NULL CHECK (mode IN ('focus', 'short_break', 'long_break')),
    status TEXT NOT NULL CHECK (status IN ('running', 'paused', 'completed')),
    duration_seconds INTEGER NOT NULL CHECK (duration_seconds BETWEEN 1 AND 86400),
    remaining_seconds INTEGER NOT NULL CHECK (remaining_seconds BETWEEN 0 AND duration_seconds),
    deadline_epoch_ms INTEGER,
    last_heartbeat_epoch_ms INTEGER,
    started_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    completed_at TEXT,
    completed_focus_id INTEGER,
    FOREIGN KEY (goal_singleton_id) REFERENCES focus_goal_runtime (singleton_id) ON DELETE CASCADE,
    FOREIGN KEY (completed_focus_id) REFERENCES focus_sessions (id),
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

INSERT INTO focus_runtime (
    singleton_id, goal_singleton_id, mode, status, duration_seconds, remaining_seconds,
    deadline_epoch_ms, last_heartbeat_epoch_ms, started_at, completed_at, completed_focus_id
)
SELECT
    singleton_id,
    1,
    mode,
    status,
    duration_seconds,
    remaining_seconds,
    deadline_epoch_ms,
    last_heartbeat_epoch_ms,
    started_at,
    completed_at,
    completed_focus_id
FROM focus_runtime_legacy
WHERE singleton_id = 1 AND mode = 'focus';

DROP TABLE focus_runtime_legacy;

DROP TABLE focus_sessions_legacy;
