CREATE TABLE calendars (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT NOT NULL DEFAULT 'orange',
    visible INTEGER NOT NULL DEFAULT 1 CHECK (visible IN (0, 1))
);

INSERT INTO calendars (id, name) VALUES ('default', '');

CREATE TABLE calendar_items (
    id TEXT PRIMARY KEY,
    calendar_id TEXT NOT NULL REFERENCES calendars(id),
    body TEXT NOT NULL,
    revision INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0 CHECK (deleted IN (0, 1))
);

CREATE INDEX calendar_items_calendar ON calendar_items(calendar_id, deleted);

CREATE TABLE calendar_undo (
    token TEXT PRIMARY KEY,
    event_id TEXT NOT NULL REFERENCES calendar_items(id),
    body TEXT NOT NULL,
    revision INTEGER NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
