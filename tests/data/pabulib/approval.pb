META
key;value
description;"Eight neighbours; five projects, ""demo"" election"
country;Nowhere
unit;Demo
instance;2026
num_projects;5
num_votes;8
budget;800
vote_type;approval
rule;equalshares/add1
PROJECTS
project_id;cost;votes;name;selected
park;400;4;Park renovation;1
library;250;2;Library shelves;0
bikes;300;3;Bike lanes;0
bench;50;3;"Bench; by the pond";1
fountain;200;2;Fountain;1
VOTES
voter_id;vote
ann;park,library
ben;park,library
cy;park
dee;park,bikes
eve;bikes,bench
fay;bikes,bench
gus;fountain
hal;bench,fountain
