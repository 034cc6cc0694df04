-- The example shop database for SQLite, the schema of examples/shop.sql; shop.sqlite is made
-- from it. SQLite forgets the names of foreign keys; they are written for the reader.
create table CUSTOMER (
  ID integer not null primary key,
  NAME varchar(60) not null,
  EMAIL varchar(120),
  COUNTRY char(2) default 'DE' not null,
  CREATED timestamp default current_timestamp not null,
  NOTES text
);
create unique index UQ_CUSTOMER_EMAIL on CUSTOMER (EMAIL);
create table PRODUCT (
  SKU varchar(20) not null primary key,
  TITLE varchar(80) not null,
  PRICE numeric(15,2) not null,
  WEIGHT decimal(9,3),
  PHOTO blob,
  STATUS varchar(10) not null default 'active' check (STATUS in ('active', 'retired'))
);
create table ORDERS (
  ID integer not null primary key,
  CUSTOMER_ID integer not null
    constraint FK_ORDERS_CUSTOMER references CUSTOMER (ID) on delete cascade,
  ORDERED_AT timestamp not null,
  TOTAL numeric(15,2)
);
create table ORDER_LINE (
  ORDER_ID integer not null
    constraint FK_ORDER_LINE_ORDER references ORDERS (ID) on delete cascade,
  LINE_NO smallint not null,
  SKU varchar(20) not null constraint FK_ORDER_LINE_PRODUCT references PRODUCT (SKU),
  QUANTITY integer not null default 1,
  PRICE numeric(15,2) not null,
  primary key (ORDER_ID, LINE_NO)
);
create table AUDIT_LOG (
  LOGGED_AT timestamp not null,
  MESSAGE varchar(200)
);
create view V_ORDER_TOTALS (ORDER_ID, CUSTOMER_NAME, TOTAL) as
  select o.ID, c.NAME, o.TOTAL from ORDERS o join CUSTOMER c on c.ID = o.CUSTOMER_ID;
