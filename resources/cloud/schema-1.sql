-- Nivolo's record database on PostgreSQL, schema version 1.
--
-- Applied once per database by the person who runs the server, as the database's owner (clients
-- never change the schema; they refuse a database without it):
--
--     psql -X -v ON_ERROR_STOP=1 -1 -f resources/cloud/schema-1.sql "host=... dbname=nivolo user=owner"
--
-- Each person is a login role in the group role nivolo_cloud_users:
--
--     CREATE ROLE alice LOGIN PASSWORD '...' IN ROLE nivolo_cloud_users;
--
-- Row-level security lets a role see only its own zones and the zones shared with it whose share it
-- accepted (and change those only when the share is writable). The tables belong to the role that
-- applied this file, which row-level security does not restrict; never let a person log in as it.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'nivolo_cloud_users') THEN
        CREATE ROLE nivolo_cloud_users NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA nivolo_cloud;
REVOKE ALL ON SCHEMA nivolo_cloud FROM PUBLIC;
GRANT USAGE ON SCHEMA nivolo_cloud TO nivolo_cloud_users;

CREATE TABLE nivolo_cloud.schema_version (version integer NOT NULL);
INSERT INTO nivolo_cloud.schema_version VALUES (1);
GRANT SELECT ON nivolo_cloud.schema_version TO nivolo_cloud_users;

-- Names (of zones, records, subscriptions) are identifiers compared byte by byte: "C" collation.
--
-- A zone's epoch changes when it is made again under the same name, so that older change tokens
-- are recognised; seq is the position of its newest change, compacted_seq the oldest token still
-- answered.
CREATE TABLE nivolo_cloud.zones (
    owner name NOT NULL DEFAULT current_user,
    name text COLLATE "C" NOT NULL,
    epoch bigint NOT NULL DEFAULT (extract(epoch FROM clock_timestamp()) * 1000000)::bigint,
    seq bigint NOT NULL DEFAULT 0,
    compacted_seq bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, name)
);

CREATE TABLE nivolo_cloud.shares (
    owner name NOT NULL DEFAULT current_user,
    zone text COLLATE "C" NOT NULL,
    participant name NOT NULL,
    writable boolean NOT NULL DEFAULT false,
    accepted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, zone, participant),
    FOREIGN KEY (owner, zone) REFERENCES nivolo_cloud.zones ON DELETE CASCADE
);

-- Records, tombstones and references go with their zone by the client's delete, not by foreign
-- keys: a key check per row would cost more than the row's own write.
CREATE TABLE nivolo_cloud.records (
    owner name NOT NULL,
    zone text COLLATE "C" NOT NULL,
    name text COLLATE "C" NOT NULL,
    type text NOT NULL,
    tag text NOT NULL,
    created bigint NOT NULL,
    modified bigint NOT NULL,
    fields bytea NOT NULL,
    seq bigint NOT NULL,
    PRIMARY KEY (owner, zone, name)
);
-- Partial (every seq is positive, and the change queries say so), so that the planner never takes
-- it for a lookup by name in a zone whose statistics are not yet up to date.
CREATE INDEX records_by_seq ON nivolo_cloud.records (owner, zone, seq) WHERE seq > 0;

CREATE TABLE nivolo_cloud.tombstones (
    owner name NOT NULL,
    zone text COLLATE "C" NOT NULL,
    name text COLLATE "C" NOT NULL,
    seq bigint NOT NULL,
    PRIMARY KEY (owner, zone, name)
);
CREATE INDEX tombstones_by_seq ON nivolo_cloud.tombstones (owner, zone, seq) WHERE seq > 0;

-- The delete-self references: deleting the target deletes the source (cascade is always true).
CREATE TABLE nivolo_cloud.refs (
    owner name NOT NULL,
    zone text COLLATE "C" NOT NULL,
    source text COLLATE "C" NOT NULL,
    target text COLLATE "C" NOT NULL,
    cascade boolean NOT NULL
);
CREATE INDEX refs_by_source ON nivolo_cloud.refs (owner, zone, source);
CREATE INDEX refs_by_target ON nivolo_cloud.refs (owner, zone, target);

-- Asset contents by their SHA-256, inside the zone of the records that hold them.
CREATE TABLE nivolo_cloud.assets (
    owner name NOT NULL,
    zone text COLLATE "C" NOT NULL,
    hash text COLLATE "C" NOT NULL,
    content bytea NOT NULL,
    PRIMARY KEY (owner, zone, hash),
    FOREIGN KEY (owner, zone) REFERENCES nivolo_cloud.zones ON DELETE CASCADE
);

-- The owner's zones in the order of their newest change (one row per zone).
CREATE TABLE nivolo_cloud.zone_changes (
    seq bigserial PRIMARY KEY,
    owner name NOT NULL,
    zone text COLLATE "C" NOT NULL,
    deleted boolean NOT NULL,
    UNIQUE (owner, zone)
);

CREATE TABLE nivolo_cloud.subscriptions (
    owner name NOT NULL DEFAULT current_user,
    id text COLLATE "C" NOT NULL,
    zone text COLLATE "C",
    PRIMARY KEY (owner, id)
);

-- origin: the client whose change it was; a client is not told of its own changes.
CREATE TABLE nivolo_cloud.notifications (
    seq bigserial PRIMARY KEY,
    owner name NOT NULL,
    subscription text COLLATE "C" NOT NULL,
    zone text COLLATE "C" NOT NULL,
    origin text NOT NULL
);
CREATE INDEX notifications_by_owner ON nivolo_cloud.notifications (owner, seq);

CREATE TABLE nivolo_cloud.notification_cursors (
    owner name NOT NULL DEFAULT current_user,
    client text COLLATE "C" NOT NULL,
    seq bigint NOT NULL,
    PRIMARY KEY (owner, client)
);

-- Access rules. Each policy states its condition itself rather than calling a function per row,
-- so that the owner's own rows pass on the first comparison; a participant's rows need an accepted
-- share (a writable one to change them). The shares consulted are filtered by their own policies.
CREATE FUNCTION nivolo_cloud.may_write(p_owner name, p_zone text) RETURNS boolean
LANGUAGE sql STABLE AS $$
    SELECT p_owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = p_owner AND s.zone = p_zone AND s.participant = current_user AND s.accepted
          AND s.writable)
$$;

ALTER TABLE nivolo_cloud.zones ENABLE ROW LEVEL SECURITY;
CREATE POLICY zones_read ON nivolo_cloud.zones FOR SELECT USING (
    zones.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = zones.owner AND s.zone = zones.name AND s.participant = current_user AND s.accepted));
CREATE POLICY zones_make ON nivolo_cloud.zones FOR INSERT WITH CHECK (owner = current_user);
CREATE POLICY zones_advance ON nivolo_cloud.zones FOR UPDATE USING (
    zones.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = zones.owner AND s.zone = zones.name AND s.participant = current_user AND s.accepted
          AND s.writable));
CREATE POLICY zones_delete ON nivolo_cloud.zones FOR DELETE USING (owner = current_user);
GRANT SELECT, INSERT, DELETE ON nivolo_cloud.zones TO nivolo_cloud_users;
GRANT UPDATE (seq, compacted_seq) ON nivolo_cloud.zones TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.shares ENABLE ROW LEVEL SECURITY;
CREATE POLICY shares_read ON nivolo_cloud.shares FOR SELECT
    USING (owner = current_user OR participant = current_user);
CREATE POLICY shares_offer ON nivolo_cloud.shares FOR INSERT
    WITH CHECK (owner = current_user AND participant <> current_user AND NOT accepted);
CREATE POLICY shares_accept ON nivolo_cloud.shares FOR UPDATE
    USING (participant = current_user) WITH CHECK (participant = current_user);
CREATE POLICY shares_end ON nivolo_cloud.shares FOR DELETE
    USING (owner = current_user OR participant = current_user);
GRANT SELECT, INSERT, DELETE ON nivolo_cloud.shares TO nivolo_cloud_users;
GRANT UPDATE (accepted) ON nivolo_cloud.shares TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.records ENABLE ROW LEVEL SECURITY;
CREATE POLICY records_read ON nivolo_cloud.records FOR SELECT USING (
    records.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = records.owner AND s.zone = records.zone AND s.participant = current_user AND s.accepted));
CREATE POLICY records_write ON nivolo_cloud.records FOR ALL USING (
    records.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = records.owner AND s.zone = records.zone AND s.participant = current_user AND s.accepted
          AND s.writable));
GRANT SELECT, INSERT, UPDATE, DELETE ON nivolo_cloud.records TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.tombstones ENABLE ROW LEVEL SECURITY;
CREATE POLICY tombstones_read ON nivolo_cloud.tombstones FOR SELECT USING (
    tombstones.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = tombstones.owner AND s.zone = tombstones.zone AND s.participant = current_user AND s.accepted));
CREATE POLICY tombstones_write ON nivolo_cloud.tombstones FOR ALL USING (
    tombstones.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = tombstones.owner AND s.zone = tombstones.zone AND s.participant = current_user AND s.accepted
          AND s.writable));
GRANT SELECT, INSERT, UPDATE, DELETE ON nivolo_cloud.tombstones TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.refs ENABLE ROW LEVEL SECURITY;
CREATE POLICY refs_read ON nivolo_cloud.refs FOR SELECT USING (
    refs.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = refs.owner AND s.zone = refs.zone AND s.participant = current_user AND s.accepted));
CREATE POLICY refs_write ON nivolo_cloud.refs FOR ALL USING (
    refs.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = refs.owner AND s.zone = refs.zone AND s.participant = current_user AND s.accepted
          AND s.writable));
GRANT SELECT, INSERT, UPDATE, DELETE ON nivolo_cloud.refs TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.assets ENABLE ROW LEVEL SECURITY;
CREATE POLICY assets_read ON nivolo_cloud.assets FOR SELECT USING (
    assets.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = assets.owner AND s.zone = assets.zone AND s.participant = current_user AND s.accepted));
CREATE POLICY assets_write ON nivolo_cloud.assets FOR INSERT WITH CHECK (
    assets.owner = current_user OR EXISTS (
        SELECT 1 FROM nivolo_cloud.shares s
        WHERE s.owner = assets.owner AND s.zone = assets.zone AND s.participant = current_user AND s.accepted
          AND s.writable));
GRANT SELECT, INSERT ON nivolo_cloud.assets TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.zone_changes ENABLE ROW LEVEL SECURITY;
CREATE POLICY zone_changes_read ON nivolo_cloud.zone_changes FOR SELECT USING (owner = current_user);
GRANT SELECT ON nivolo_cloud.zone_changes TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.subscriptions ENABLE ROW LEVEL SECURITY;
CREATE POLICY subscriptions_own ON nivolo_cloud.subscriptions FOR ALL USING (owner = current_user);
GRANT SELECT, INSERT, UPDATE, DELETE ON nivolo_cloud.subscriptions TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.notifications ENABLE ROW LEVEL SECURITY;
CREATE POLICY notifications_read ON nivolo_cloud.notifications FOR SELECT USING (owner = current_user);
GRANT SELECT ON nivolo_cloud.notifications TO nivolo_cloud_users;

ALTER TABLE nivolo_cloud.notification_cursors ENABLE ROW LEVEL SECURITY;
CREATE POLICY notification_cursors_own ON nivolo_cloud.notification_cursors FOR ALL USING (owner = current_user);
GRANT SELECT, INSERT, UPDATE ON nivolo_cloud.notification_cursors TO nivolo_cloud_users;

-- Records that a zone changed (or was deleted), queues a notification for each of the owner's
-- subscriptions that watch it and wakes the listening clients. Runs as the schema's owner because
-- a participant writing to a shared zone may not see the owner's subscriptions; it checks the
-- caller's right to the zone itself. The wake-up carries no payload: each client reads its own
-- notifications, which row-level security filters.
CREATE FUNCTION nivolo_cloud.zone_changed(p_owner name, p_zone text, p_deleted boolean, p_origin text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF p_deleted THEN
        IF p_owner <> session_user THEN
            RAISE EXCEPTION 'only the owner deletes a zone' USING ERRCODE = '42501';
        END IF;
    ELSIF NOT (p_owner = session_user OR EXISTS (
            SELECT 1 FROM nivolo_cloud.shares s
            WHERE s.owner = p_owner AND s.zone = p_zone AND s.participant = session_user AND s.accepted
              AND s.writable)) THEN
        RAISE EXCEPTION 'no write access to the zone' USING ERRCODE = '42501';
    END IF;
    INSERT INTO nivolo_cloud.zone_changes (owner, zone, deleted) VALUES (p_owner, p_zone, p_deleted)
        ON CONFLICT (owner, zone) DO UPDATE
        SET seq = nextval('nivolo_cloud.zone_changes_seq_seq'), deleted = EXCLUDED.deleted;
    INSERT INTO nivolo_cloud.notifications (owner, subscription, zone, origin)
        SELECT s.owner, s.id, p_zone, p_origin FROM nivolo_cloud.subscriptions s
        WHERE s.owner = p_owner AND (s.zone IS NULL OR s.zone = p_zone);
    PERFORM pg_notify('nivolo_cloud', '');
END
$$;
REVOKE ALL ON FUNCTION nivolo_cloud.zone_changed(name, text, boolean, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nivolo_cloud.zone_changed(name, text, boolean, text) TO nivolo_cloud_users;
